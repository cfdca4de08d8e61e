// The desktop shortcut that starts the launcher on its state directory.
#pragma once

#include <filesystem>

namespace pel {

// Writes the shortcut "Pellmora - Lanceur.desktop" into `folder` (the user's desktop
// when empty), replacing an earlier one, so that it starts `exe` with "--state" and
// `stateDir`. Returns the shortcut's path.
std::filesystem::path createDesktopShortcut(const std::filesystem::path& exe,
                                            const std::filesystem::path& stateDir,
                                            const std::filesystem::path& folder);

}  // namespace pel
