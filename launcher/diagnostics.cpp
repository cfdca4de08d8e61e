/*
 * Turns the launcher window's live state into a JSON document and writes it whole. recordItem
 * fills the window's items object while controls are drawn during a frame. diagnosticsDocument
 * then joins those rectangles with the frame's snapshot and live SDL facts, and writeDiagnostics
 * hands the result to atomicJson.
 */
#include "launcher/diagnostics.h"

#include <SDL.h>
#include <imgui.h>

#include "launcher/utf8.h"

namespace pel {

// Must run right after the ImGui item it names, because it reads ImGui's last-item rectangle; a
// repeated id overwrites the earlier entry.
void recordItem(nlohmann::json& items, const std::string& id) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float width = max.x - min.x;
    const float height = max.y - min.y;
    items[id] = {double(min.x), double(min.y), double(width), double(height)};
}

nlohmann::json diagnosticsDocument(const Window& window, const Frame& frame,
                                   std::int64_t frameCounter) {
    // Copied into a string at once, because SDL's error text lives in SDL's own buffer.
    const std::string sdlError = SDL_GetError();
    const Snapshot& snapshot = frame.snapshot;
    SDL_RendererInfo info{};
    // The name is empty when the renderer can't be queried or reports no name.
    const char* renderer = SDL_GetRendererInfo(window.renderer, &info) == 0 && info.name
                               ? info.name
                               : "";
    return {
        {"items", window.items},
        {"status", frame.status},
        {"busy", frame.busy},
        {"paused", snapshot.paused},
        {"downloadPending", snapshot.downloadPending},
        {"progress", {{"done", snapshot.done}, {"total", snapshot.total}}},
        {"online", snapshot.online},
        {"gameCommit", snapshot.gameCommit},
        {"latestCommit", snapshot.latestCommit},
        {"borderless", (SDL_GetWindowFlags(window.window) & SDL_WINDOW_BORDERLESS) != 0},
        {"installationDirectory", utf8(window.client.installationRoot())},
        {"frames", frameCounter},
        {"windowId", std::uint32_t(SDL_GetWindowID(window.window))},
        {"renderer", std::string(renderer)},
        {"textureSize", {window.art.width, window.art.height}},
        {"sdlError", sdlError},
    };
}

void writeDiagnostics(const std::filesystem::path& path, const Window& window,
                      const Frame& frame, std::int64_t frameCounter) {
    pel::updates::atomicJson(path, diagnosticsDocument(window, frame, frameCounter));
}

}  // namespace pel
