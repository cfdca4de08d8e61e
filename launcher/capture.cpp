/*
 * Reads the renderer's whole output back into memory and writes it as a PNG, throwing SDL's
 * message when the read fails and a fixed message when encoding fails.
 */
#include "launcher/capture.h"

#include <stdexcept>
#include <vector>

#include <SDL.h>
#include <stb_image_write.h>

#include "launcher/utf8.h"

namespace pel {

void capture(SDL_Renderer* renderer, const std::filesystem::path& path) {
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0)
        throw std::runtime_error(SDL_GetError());
    const int pitch = 4 * width;
    // Bytes R, G, B, A in memory: exactly what the PNG encoder takes.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(pitch) * height);
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), pitch) !=
        0)
        throw std::runtime_error(SDL_GetError());

    // A bare file name has no parent, so it is written in the working directory.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    // Rows come back top first, and this flip setting is global, so it is reset here.
    stbi_flip_vertically_on_write(0);
    if (!stbi_write_png(utf8(path).c_str(), width, height, 4, pixels.data(), pitch))
        throw std::runtime_error("Capture du lanceur impossible.");
}

}  // namespace pel
