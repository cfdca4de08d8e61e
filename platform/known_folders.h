// Per-user folders that the system names: where programs keep their data, and the
// desktop.
#pragma once

#include <filesystem>
#include <string>

namespace pel::platform {

// The per-user roaming application-data folder. Throws
// std::runtime_error(failureMessage) when the system does not name one.
std::filesystem::path roamingAppDataFolder(const std::string& failureMessage);

// The user's desktop folder (not created). Throws std::runtime_error(failureMessage)
// when the system does not name one.
std::filesystem::path desktopFolder(const std::string& failureMessage);

}  // namespace pel::platform
