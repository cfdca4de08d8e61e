// The floor the launcher window is measured against: a window of the same kind that
// each frame only clears and covers itself with the background picture, with the
// launcher's own pacing (vsync, then 16 ms).
//
//   bare_window PICTURE FRAMES WIDTH HEIGHT
#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL.h>
#include <stb_image.h>

// A FRAMES, WIDTH or HEIGHT that is not a number reads as 0 through atoi; a FRAMES of 0 skips the
// drawing loop entirely.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bare_window PICTURE FRAMES WIDTH HEIGHT\n");
        return 2;
    }
    const int frames = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow(
        "bare window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
        SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer) return 1;
    SDL_RenderSetVSync(renderer, 1);

    int pw = 0, ph = 0, channels = 0;
    // Four channels are forced, so each row is exactly 4 * pw bytes whatever the file stores;
    // channels only reports the file's own count.
    stbi_uc* pixels = stbi_load(argv[1], &pw, &ph, &channels, 4);
    if (!pixels) return 1;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, pw, ph, 32, 4 * pw,
                                                              SDL_PIXELFORMAT_ABGR8888);
    SDL_Texture* picture = SDL_CreateTextureFromSurface(renderer, surface);
    // The texture holds its own copy, so the borrowing surface goes first and the decoded pixels
    // after it.
    SDL_FreeSurface(surface);
    stbi_image_free(pixels);
    if (!picture) return 1;
    SDL_SetTextureScaleMode(picture, SDL_ScaleModeLinear);

    for (int frame = 0; frame < frames; ++frame) {
        SDL_Event event;
        // Events are drained and ignored; the loop ends only after FRAMES frames.
        while (SDL_PollEvent(&event)) {
        }
        int w = 0, h = 0;
        // This is the output size in pixels, which can exceed the window size under ALLOW_HIGHDPI.
        SDL_GetRendererOutputSize(renderer, &w, &h);
        // The same cover crop as the launcher's background.
        const float a = float(pw) / float(ph);
        const float b = float(w) / float(h);
        float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
        // A wider picture is cropped left and right: for 1920x1080 in a 1000x1000 output, a is
        // 1.778 and b is 1, so u0 is 0.219 and u1 is 0.781, keeping the middle 56 percent.
        if (a > b) {
            u0 = (1 - b / a) / 2;
            u1 = 1 - u0;
        } else {
            v0 = (1 - a / b) / 2;
            v1 = 1 - v0;
        }
        const SDL_Color white{255, 255, 255, 255};
        const SDL_Vertex corners[4] = {{{0, 0}, white, {u0, v0}},
                                       {{float(w), 0}, white, {u1, v0}},
                                       {{float(w), float(h)}, white, {u1, v1}},
                                       {{0, float(h)}, white, {u0, v1}}};
        // Two triangles, 0-1-2 and 0-2-3, cover the whole output.
        const int indices[6] = {0, 1, 2, 0, 2, 3};
        SDL_SetRenderDrawColor(renderer, 5, 9, 16, 255);
        SDL_RenderClear(renderer);
        SDL_RenderGeometry(renderer, picture, corners, 4, indices, 6);
        SDL_RenderPresent(renderer);
        // The fixed 16 ms wait follows the present, which already waits for vsync.
        SDL_Delay(16);
    }
    SDL_DestroyTexture(picture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
