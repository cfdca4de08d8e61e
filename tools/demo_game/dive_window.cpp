/*
 * Shows the scene in a 960×540 window. It prefers a vsync renderer and falls back to SDL's
 * software one. Each pass polls events, stops at a close request or once `seconds` have elapsed,
 * then draws, presents and pads the frame to about 1/60 s. Each sample is the time between
 * consecutive frame ends, pacing included. Window and renderer are released by their deleters, the
 * renderer first.
 */
#include <memory>
#include <stdexcept>

#include "dive.h"

namespace demo {
namespace {

struct WindowDeleter {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
};

constexpr int windowWidth = 960;
constexpr int windowHeight = 540;
// Paces the loop where vsync is absent (a virtual display), so the dive neither
// spins a core nor reports frame times no screen would show.
constexpr double frameBudgetMs = 1000.0 / 60.0;

// Unsigned subtraction, so `from` must not be later than `to`; every caller passes an earlier
// reading first.
double millisecondsBetween(Uint64 from, Uint64 to) {
    return static_cast<double>(to - from) * 1000.0 / static_cast<double>(SDL_GetPerformanceFrequency());
}

// Drains every pending event on each call so input cannot pile up. A quit, a window close or
// Escape each ends the dive.
bool closeRequested() {
    SDL_Event event;
    bool close = false;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) close = true;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) close = true;
        if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE) close = true;
    }
    return close;
}

}  // namespace

Dive diveInWindow(const UnderseaScene& scene, double seconds) {
    std::unique_ptr<SDL_Window, WindowDeleter> window(
        SDL_CreateWindow(gameTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, windowWidth,
                         windowHeight, SDL_WINDOW_ALLOW_HIGHDPI));
    if (!window) throw std::runtime_error(SDL_GetError());
    std::unique_ptr<SDL_Renderer, RendererDeleter> renderer(
        SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_PRESENTVSYNC));
    // Without vsync the loop relies on frameBudgetMs for pacing.
    if (!renderer) renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer) throw std::runtime_error(SDL_GetError());

    Dive dive;
    dive.mode = "window";
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer.get(), &info);
    // The renderer's name may be null, so an empty string is stored instead.
    dive.renderer = info.name ? info.name : "";
    // With high-DPI allowed, the output size in pixels can differ from 960×540, and the report
    // records that size.
    SDL_GetRendererOutputSize(renderer.get(), &dive.width, &dive.height);

    const Uint64 start = SDL_GetPerformanceCounter();
    Uint64 previous = start;
    while (!closeRequested()) {
        const Uint64 frameStart = SDL_GetPerformanceCounter();
        // Elapsed time is in seconds. A frame starting at or after `seconds` ends the loop, so
        // seconds ≤ 0 gives no samples.
        const double elapsed = millisecondsBetween(start, frameStart) / 1000.0;
        if (elapsed >= seconds) break;
        int width = 0;
        int height = 0;
        SDL_GetRendererOutputSize(renderer.get(), &width, &height);
        scene.draw(renderer.get(), width, height, elapsed);
        SDL_RenderPresent(renderer.get());
        const double spent = millisecondsBetween(frameStart, SDL_GetPerformanceCounter());
        // SDL_Delay takes whole milliseconds: spending 5.2 ms leaves 16.67 − 5.2 = 11.47, which is
        // truncated to 11 ms.
        if (spent < frameBudgetMs) SDL_Delay(static_cast<Uint32>(frameBudgetMs - spent));
        const Uint64 now = SDL_GetPerformanceCounter();
        // The first sample runs from the loop start. Each later one covers event polling, drawing
        // and the delay since the previous frame ended.
        dive.samples.add(millisecondsBetween(previous, now));
        previous = now;
    }
    return dive;
}

}  // namespace demo
