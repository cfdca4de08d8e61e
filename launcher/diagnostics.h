// The diagnostics file: a JSON picture of the window's state and of where each of
// its controls lies, rewritten after every frame so that a tool can follow the
// window without reading pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/window.h"

namespace pel {

// Stores the last submitted ImGui item's rectangle [x, y, width, height] under `id`.
void recordItem(nlohmann::json& items, const std::string& id);

// The document for the frame just drawn; window, renderer, folder and SDL error
// facts are read now.
nlohmann::json diagnosticsDocument(const Window& window, const Frame& frame,
                                   std::int64_t frameCounter);

// Replaces the file whole with the document.
void writeDiagnostics(const std::filesystem::path& path, const Window& window,
                      const Frame& frame, std::int64_t frameCounter);

}  // namespace pel
