// The launcher's square logo, also the window icon: a golden whale fluke diving
// into a deep-blue medallion.
#pragma once

#include "image.h"

namespace art {

Image paintLogo(int size);

}  // namespace art
