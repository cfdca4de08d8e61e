// Carries the folder dialog's answer back to the frame loop.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace pel {

// Shared by the frame loop and every open folder dialog, so that an answer arriving
// after the window has closed still finds it.
struct FolderChoice {
    std::mutex choiceMutex;
    std::string chosen;
    std::string dialogError;
};

inline constexpr const char* folderDialogError = "Impossible d’ouvrir le sélecteur de dossier.";

// The dialog's callback: `userData` is a heap-held share of a FolderChoice, released here.
void folderChosen(void* userData, const char* const* folders, int filter);

// Opens the folder dialog at `defaultLocation`; its answer lands in `choice`.
void openFolderDialog(const std::shared_ptr<FolderChoice>& choice,
                      const std::string& defaultLocation);

}  // namespace pel
