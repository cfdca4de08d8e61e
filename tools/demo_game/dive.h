// One dive: the scene shown for a while, with every frame timed.
#pragma once

#include <string>

#include "frame_samples.h"
#include "undersea_scene.h"

namespace demo {

struct Dive {
    std::string mode;      // "window" or "offscreen"
    std::string renderer;  // SDL's name of the renderer that drew it
    int width = 0;
    int height = 0;
    FrameSamples samples;
};

inline constexpr const char* gameTitle = "Pellmora — Le Chant des abysses";

// Shows the scene in a window for `seconds` (or until the player closes it or
// presses Escape). Needs SDL's video subsystem; throws std::runtime_error with
// SDL's text when the window or its renderer cannot be made.
Dive diveInWindow(const UnderseaScene& scene, double seconds);

// Without a display: draws a few frames into memory with SDL's software renderer,
// so the report still holds real frame times.
Dive diveOffscreen(const UnderseaScene& scene);

}  // namespace demo
