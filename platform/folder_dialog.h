// The system's folder picker, answered asynchronously.
#pragma once

#include <string>

namespace pel::platform {

// Receives the dialog's answer, on a thread of the platform's choosing: `folders` is
// null when the dialog failed, an empty list (a null first entry) when the player
// cancelled, else the chosen folder as its first entry (UTF-8). `filter` is unused
// (always -1).
using FolderDialogCallback = void (*)(void* userData, const char* const* folders, int filter);

// Opens the dialog at `defaultLocation` and returns at once; `callback` runs exactly
// once, possibly before this returns.
void showOpenFolderDialog(FolderDialogCallback callback, void* userData,
                          const std::string& defaultLocation);

}  // namespace pel::platform
