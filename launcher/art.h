// The launcher's pictures and fonts, loaded once from the files beside the
// executable, and the window icon taken from the logo.
#pragma once

#include <filesystem>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;
struct ImFont;

namespace pel {

struct Art {
    Art(SDL_Renderer* renderer, SDL_Window* window);
    ~Art();
    Art(const Art&) = delete;
    Art& operator=(const Art&) = delete;

    // The whole file; a read that stops early returns what was read.
    static std::vector<unsigned char> read(const std::filesystem::path& path);

    SDL_Texture* background = nullptr;
    SDL_Texture* logo = nullptr;
    int width = 0;
    int height = 0;
    // The font atlas reads these bytes without owning them, so they live as long as the Art.
    std::vector<unsigned char> sansData;
    std::vector<unsigned char> serifData;
    ImFont* sans = nullptr;
    ImFont* serif = nullptr;
};

// Sets the window's icon from a PNG file; a missing or broken file leaves the
// system's default icon.
void setApplicationIcon(SDL_Window* window, const std::filesystem::path& path);

}  // namespace pel
