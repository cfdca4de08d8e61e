/*
 * Times rendering without a display. It makes a 480×270 ARGB surface with a software renderer on
 * it, then draws 30 frames at scene time frame/60 s. Each sample is the draw-and-present duration
 * in milliseconds, read from SDL's performance counter. The renderer is declared after the
 * surface, so it is destroyed first. A creation failure throws std::runtime_error with SDL's text.
 */
#include <memory>
#include <stdexcept>

#include "dive.h"

namespace demo {
namespace {

struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
};

constexpr int offscreenWidth = 480;
constexpr int offscreenHeight = 270;
constexpr int offscreenFrames = 30;

}  // namespace

Dive diveOffscreen(const UnderseaScene& scene) {
    std::unique_ptr<SDL_Surface, SurfaceDeleter> surface(SDL_CreateRGBSurfaceWithFormat(
        0, offscreenWidth, offscreenHeight, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!surface) throw std::runtime_error(SDL_GetError());
    std::unique_ptr<SDL_Renderer, RendererDeleter> renderer(SDL_CreateSoftwareRenderer(surface.get()));
    if (!renderer) throw std::runtime_error(SDL_GetError());

    Dive dive;
    dive.mode = "offscreen";
    dive.renderer = "software";
    dive.width = offscreenWidth;
    dive.height = offscreenHeight;
    // The counter ticks frequency times per second, so ticks × 1000 / frequency gives
    // milliseconds; for example, 30000 ticks at 10 MHz is 3 ms.
    const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    for (int frame = 0; frame < offscreenFrames; ++frame) {
        const Uint64 before = SDL_GetPerformanceCounter();
        // Scene time advances a fixed 1/60 s per frame whatever the real duration, so frame 29 is
        // drawn at about 0.483 s.
        scene.draw(renderer.get(), offscreenWidth, offscreenHeight, frame / 60.0);
        SDL_RenderPresent(renderer.get());
        dive.samples.add(static_cast<double>(SDL_GetPerformanceCounter() - before) * 1000.0 / frequency);
    }
    return dive;
}

}  // namespace demo
