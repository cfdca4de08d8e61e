// The launcher's background picture: the deep sea of "Le Chant des abysses".
#pragma once

#include "image.h"

namespace art {

Image paintBackground(int width, int height);

}  // namespace art
