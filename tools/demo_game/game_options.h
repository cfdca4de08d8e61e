// The command line that the launcher gives the game.
#pragma once

#include <filesystem>

namespace demo {

struct GameOptions {
    std::filesystem::path root;               // release folder holding "data/"
    std::filesystem::path save;               // save file; empty: none kept
    bool editor = false;                      // open with the gameplay workshop overlay
    std::filesystem::path performanceReport;  // where to write frame timings; empty: none
    double seconds = 5.0;                     // how long the window stays open
};

// Reads the arguments after the program name. Throws std::invalid_argument carrying
// the sentence to show on an unknown option or a missing value.
GameOptions parseGameOptions(int argc, const char* const* argv);

}  // namespace demo
