// Handing the run over to the launcher of an installed release.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pel {

// Whether two paths name the same folder once each is made weakly canonical (a
// trailing separator dropped), compared component by component with letter case.
bool sameFolder(const std::filesystem::path& first, const std::filesystem::path& second);

// Starts "pellmora_launcher.exe" of `releaseDirectory`, in that directory, with every
// argument after the program name, and does not wait for it.
void restartLauncher(const std::filesystem::path& releaseDirectory,
                     const std::vector<std::string>& arguments);

}  // namespace pel
