// The launcher's command-line settings that the window reads.
#pragma once

#include <cstdint>
#include <filesystem>

namespace pel {

struct Options {
    bool offline = false;
    bool allowLocalHttp = false;
    bool noSelfUpdate = false;
    std::int32_t frames = 0;
    std::int32_t width = 1280;
    std::int32_t height = 720;
    std::int32_t pollSeconds = 30;
    std::filesystem::path capturePath;
    std::filesystem::path diagnosticsPath;
};

}  // namespace pel
