// Saves the frame drawn so far as a PNG file.
#pragma once

#include <filesystem>

struct SDL_Renderer;

namespace pel {

// Reads the whole render target back at its pixel size and writes it as RGBA PNG,
// creating the file's folders.
void capture(SDL_Renderer* renderer, const std::filesystem::path& path);

}  // namespace pel
