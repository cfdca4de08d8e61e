#pragma once

namespace pel {

inline constexpr const char* version = "0.3.0";

}  // namespace pel
