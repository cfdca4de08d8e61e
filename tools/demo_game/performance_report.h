// The performance report that the launcher forwards to the statistics server.
#pragma once

#include <nlohmann/json.hpp>

#include "dive.h"
#include "game_data.h"

namespace demo {

// {"schema": 1, "samples": [...], ...}: the launcher reads "schema" and "samples"
// and forwards the rest untouched.
nlohmann::json performanceReport(const Dive& dive, const GameData& data, bool editor);

}  // namespace demo
