// The launcher release that the bootstrap carries inside its own executable.
#pragma once

#include <string>

namespace pel {

// Bytes of the embedded resource `number` (1 is the payload index, 1000 upward the
// release's files), copied anew at every call. Only the low 16 bits of the number
// count, as for a Windows integer resource identifier. Throws
// std::runtime_error("Ressource intégrée absente.") when no resource has that number.
std::string resource(int number);

}  // namespace pel
