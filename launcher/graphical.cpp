#include "launcher/graphical.h"

#include <stdexcept>

namespace pel {

// Placeholder until the window lands: the window path must never pass silently.
std::filesystem::path graphical(pel::updates::Client&, const Options&) {
    throw std::runtime_error("Fenêtre du lanceur indisponible dans cette version.");
}

}  // namespace pel
