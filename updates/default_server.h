// The update server that both programs use unless told otherwise.
#pragma once

namespace pel::updates {

// Base URL of the built-in update and statistics server. A normal bootstrap run never
// contacts it: the launcher it installs travels inside the bootstrap.
inline constexpr const char* defaultServer = "https://updates.pellmora.example/pellmora-desktop";

}  // namespace pel::updates
