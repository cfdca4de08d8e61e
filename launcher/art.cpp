/*
 * Loads the launcher's background and logo as textures and its two fonts into the ImGui atlas at
 * 19 and 56 pixels, and sets the window icon. Images are decoded by Pixels into RGBA memory,
 * wrapped by a surface that borrows those bytes, and converted into textures. Font bytes are first
 * checked with stb_truetype and then handed to the atlas, which keeps pointers into Art's vectors.
 * If the constructor fails, the textures made so far are destroyed before the error is rethrown,
 * since the destructor does not run then.
 */
#include "launcher/art.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <SDL.h>
#include <imgui.h>
#include <stb_image.h>
#include <stb_truetype.h>

#include "launcher/program_folder.h"
#include "launcher/utf8.h"

namespace pel {

namespace {

// Latin with every French accent, Greek and Cyrillic, general punctuation (’ — …)
// and arrows; anything else shows the font's fallback glyph.
const ImWchar ranges[] = {0x0020, 0x052F, 0x2000, 0x206F, 0x2190, 0x21FF, 0};

// Its data stays null when decoding fails; it cannot be copied, so each decoded buffer is freed
// exactly once.
struct Pixels {
    int width = 0;
    int height = 0;
    stbi_uc* data = nullptr;

    explicit Pixels(const std::vector<unsigned char>& bytes) {
        int channels = 0;
        // Four channels are requested, so rows are always 4 * width bytes as wrap assumes.
        data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                     &height, &channels, 4);
    }
    ~Pixels() {
        if (data) stbi_image_free(data);
    }
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
};

// Wraps decoded RGBA pixels without copying; the caller frees the surface.
SDL_Surface* wrap(const Pixels& pixels) {
    return SDL_CreateRGBSurfaceWithFormatFrom(pixels.data, pixels.width, pixels.height, 32,
                                              4 * pixels.width, SDL_PIXELFORMAT_ABGR8888);
}

// The atlas parses fonts only when it is built at the first frame, and aborts there
// on bytes that are no font; check them now, the way it will read them.
bool readableFont(const std::vector<unsigned char>& bytes) {
    // Input shorter than 12 bytes is refused before stb_truetype reads any header from it.
    if (bytes.size() < 12) return false;
    // Index 0 is the first font of the data; a negative offset means the bytes are not a font.
    const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
    stbtt_fontinfo info;
    return offset >= 0 && stbtt_InitFont(&info, bytes.data(), offset) != 0;
}

SDL_Texture* loadTexture(SDL_Renderer* renderer, const std::filesystem::path& file,
                         const char* undecodable, int* width, int* height) {
    // read throws with the path when the file cannot be opened.
    Pixels pixels(Art::read(file));
    if (!pixels.data) throw std::runtime_error(undecodable);
    if (width) *width = pixels.width;
    if (height) *height = pixels.height;
    SDL_Surface* surface = wrap(pixels);
    // A failed wrap skips texture creation, and the SDL error is reported instead.
    SDL_Texture* texture = surface ? SDL_CreateTextureFromSurface(renderer, surface) : nullptr;
    if (surface) SDL_FreeSurface(surface);
    if (!texture) throw std::runtime_error(SDL_GetError());
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    return texture;
}

}  // namespace

std::vector<unsigned char> Art::read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Ressource du lanceur absente : " + utf8(path));
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

Art::Art(SDL_Renderer* renderer, SDL_Window* window) {
    (void)window;  // the display density here is 1: fonts are rasterised at their size
    const std::filesystem::path base = programFolder();
    try {
        background = loadTexture(renderer, base / "launcher.png",
                                 "Illustration du lanceur invalide.", &width, &height);
        logo = loadTexture(renderer, base / "pellmora.png", "Logo du lanceur invalide.", nullptr,
                           nullptr);
        sansData = read(base / "sans.ttf");
        serifData = read(base / "serif.ttf");

        if (!readableFont(sansData) || !readableFont(serifData))
            throw std::runtime_error("Polices du lanceur invalides.");

        ImFontConfig config;
        // The atlas must not free these bytes, because the vectors belong to Art.
        config.FontDataOwnedByAtlas = false;
        // Oversampling by 2 on each axis gives smoother glyph placement at the cost of a larger
        // atlas.
        config.OversampleH = 2;
        config.OversampleV = 2;
        ImGuiIO& io = ImGui::GetIO();
        sans = io.Fonts->AddFontFromMemoryTTF(sansData.data(), static_cast<int>(sansData.size()),
                                              19.0f, &config, ranges);
        serif = io.Fonts->AddFontFromMemoryTTF(serifData.data(),
                                               static_cast<int>(serifData.size()), 56.0f,
                                               &config, ranges);
        if (!sans || !serif) throw std::runtime_error("Polices du lanceur invalides.");
        io.FontDefault = sans;
    } catch (...) {
        if (background) SDL_DestroyTexture(background);
        if (logo) SDL_DestroyTexture(logo);
        throw;
    }
}

Art::~Art() {
    if (background) SDL_DestroyTexture(background);
    if (logo) SDL_DestroyTexture(logo);
}

void setApplicationIcon(SDL_Window* window, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Every failure here returns quietly, leaving the system's default icon.
    if (!in) return;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    Pixels pixels(bytes);
    if (!pixels.data) return;
    if (SDL_Surface* surface = wrap(pixels)) {
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }
}

}  // namespace pel
