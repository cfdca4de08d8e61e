/*
 * Gets the running launcher's folder from SDL's base path, freeing SDL's string, and throws when
 * SDL returns none.
 */
#include "launcher/program_folder.h"

#include <memory>
#include <stdexcept>

#include <SDL.h>

#include "launcher/utf8.h"

namespace pel {

std::filesystem::path programFolder() {
    const std::unique_ptr<char, decltype(&SDL_free)> base(SDL_GetBasePath(), SDL_free);
    if (!base) throw std::runtime_error("Dossier du lanceur introuvable.");
    return utf8Path(base.get());
}

}  // namespace pel
