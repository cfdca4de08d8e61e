/*
 * Bridges the platform folder dialog's C callback to a shared FolderChoice: each dialog gets its
 * own heap copy of the shared pointer, which the callback adopts and frees.
 */
#include "launcher/folder_choice.h"

#include "platform/folder_dialog.h"

namespace pel {

void folderChosen(void* userData, const char* const* folders, int) {
    std::unique_ptr<std::shared_ptr<FolderChoice>> share(
        static_cast<std::shared_ptr<FolderChoice>*>(userData));
    FolderChoice& choice = **share;
    std::lock_guard lock(choice.choiceMutex);
    // A null list marks a dialog failure; an empty list, as on cancel, leaves the choice
    // untouched.
    if (!folders) {
        choice.dialogError = folderDialogError;
    } else if (folders[0]) {
        choice.chosen = folders[0];
    }
}

void openFolderDialog(const std::shared_ptr<FolderChoice>& choice,
                      const std::string& defaultLocation) {
    auto* share = new std::shared_ptr<FolderChoice>(choice);
    platform::showOpenFolderDialog(folderChosen, share, defaultLocation);
}

}  // namespace pel
