// Starting the installed game with its fixed command line.
#pragma once

#include <filesystem>

#include "platform/process.h"
#include "updates/updater.h"

namespace pel {

// Starts "pellmora.exe" of the active game release, in that release's directory.
// `report` is where the game writes its performance report, or empty for none.
// The caller owns the returned process and polls it; the game is never waited for.
pel::platform::Process play(const pel::updates::Client& client, bool editor,
                            const std::filesystem::path& report);

}  // namespace pel
