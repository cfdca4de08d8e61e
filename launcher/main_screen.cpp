/*
 * Draws the launcher's main screen with ImGui each frame, with the SDL-drawn background and logo
 * around it. mainScreen lays a full-size transparent ImGui window over the display and places most
 * controls at design coordinates multiplied by frame.scale. It reads the frame's snapshot to
 * choose labels, colours and what to show. Clicks act at once: the primary button starts a job or
 * the game, the side buttons toggle window.panel, and Pause sets the UI's stop flags. Button
 * rectangles go to the diagnostics items; drawBackground runs before ImGui's draw data and
 * drawLogo after it.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <SDL.h>
#include <imgui.h>

#include "launcher/diagnostics.h"
#include "launcher/play.h"
#include "launcher/version.h"
#include "launcher/window.h"

namespace pel {

namespace {

const ImU32 cream = IM_COL32(244, 234, 216, 255);
const ImU32 gold = IM_COL32(238, 198, 123, 255);

// A wrap width of 0 and a large maximum width measure the text as a single line.
float textWidth(const ImFont* font, float size, const char* text) {
    return font->CalcTextSizeA(size, 10000.0f, 0.0f, text).x;
}

// Checked in priority order, so a running game or a paused download outranks job state; blocked
// without installing is shown as an update check.
const char* statusLabel(const Window& window, const Frame& frame) {
    const Snapshot& snapshot = frame.snapshot;
    if (frame.gameRunning) return "Aventure en cours";
    if (snapshot.paused) return "Téléchargement en pause";
    if (frame.blocked)
        return window.ui.installing ? "Installation en cours" : "Recherche des mises à jour";
    if (!snapshot.gameInstalled) return "Prêt à installer";
    if (snapshot.upToDate) return "Jeu à jour";
    if (snapshot.online) return "Mise à jour disponible";
    return "Jeu installé";
}

// Mirrors the click action: REPRENDRE, METTRE À JOUR and INSTALLER start a job, and JOUER starts
// the game.
const char* primaryLabel(const Frame& frame) {
    const Snapshot& snapshot = frame.snapshot;
    if (frame.gameRunning) return "EN JEU";
    if (frame.blocked) return "PATIENCE…";
    if (snapshot.downloadPending) return "REPRENDRE";
    if (snapshot.gameInstalled && snapshot.online && !snapshot.upToDate) return "METTRE À JOUR";
    if (snapshot.gameInstalled) return "JOUER";
    return "INSTALLER";
}

// Drawn on the background list, so the shading sits behind every ImGui control but over the
// picture.
void shadeAndTitle(const Window& window, const Frame& frame) {
    const float s = frame.scale;
    const float W = frame.width;
    const float H = frame.height;
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    draw->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(frame.panelWidth + 100 * s, H),
                                  IM_COL32(4, 9, 17, 210), IM_COL32(4, 9, 17, 0),
                                  IM_COL32(4, 9, 17, 0), IM_COL32(4, 9, 17, 230));
    draw->AddRectFilledMultiColor(ImVec2(0, H - 120 * s), ImVec2(W, H), IM_COL32(0, 0, 0, 0),
                                  IM_COL32(0, 0, 0, 0), IM_COL32(4, 8, 15, 160),
                                  IM_COL32(4, 8, 15, 160));

    // The title shrinks rather than overflow the panel's content width.
    const char* title = "PELLMORA";
    const float w56 = textWidth(window.art.serif, 56, title);
    // The size is the smaller of the width-fitting size and 56 scaled. A 300-wide title at 56 in
    // 334 of content would allow 62.3, so at scale 1 the size stays 56.
    const float titleSize = std::min(frame.contentWidth * 56 / w56, 56 * s);
    const float titleWidth = textWidth(window.art.serif, titleSize, title);
    draw->AddText(window.art.serif, titleSize,
                  ImVec2((frame.panelWidth - titleWidth) / 2, 139 * s), gold, title);

    const char* subtitle = "LE CHANT DES ABYSSES";
    const float subtitleWidth = textWidth(window.art.sans, 12 * s, subtitle);
    draw->AddText(window.art.sans, 12 * s, ImVec2((frame.panelWidth - subtitleWidth) / 2, 205 * s),
                  cream, subtitle);

    draw->AddLine(ImVec2(frame.margin, 238 * s),
                  ImVec2(frame.panelWidth - frame.margin, 238 * s), IM_COL32(198, 151, 75, 100),
                  s);
}

// Minimize and close: the window has no system frame. Unscaled, like the drag strip.
void windowButtons(Window& window, Frame& frame) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec4 buttonColour(0.02f, 0.04f, 0.07f, 0.65f);

    // Unscaled offsets from the right edge: 94 and 50 keep both 40-wide buttons inside the
    // 110-wide strip that hitTestArea leaves clickable.
    ImGui::SetCursorPos(ImVec2(frame.width - 94, 8));
    ImGui::PushStyleColor(ImGuiCol_Button, buttonColour);
    const bool minimize = ImGui::Button("##minimize", ImVec2(40, 30));
    ImGui::PopStyleColor();
    recordItem(window.items, "minimize");
    ImVec2 corner = ImGui::GetItemRectMin();
    draw->AddLine(ImVec2(corner.x + 13, corner.y + 17), ImVec2(corner.x + 27, corner.y + 17),
                  cream, 1.7f);
    if (minimize) SDL_MinimizeWindow(window.window);

    ImGui::SetCursorPos(ImVec2(frame.width - 50, 8));
    ImGui::PushStyleColor(ImGuiCol_Button, buttonColour);
    const bool close = ImGui::Button("##close-window", ImVec2(40, 30));
    ImGui::PopStyleColor();
    recordItem(window.items, "close-window");
    corner = ImGui::GetItemRectMin();
    draw->AddLine(ImVec2(corner.x + 15, corner.y + 10), ImVec2(corner.x + 25, corner.y + 20),
                  cream, 1.7f);
    draw->AddLine(ImVec2(corner.x + 25, corner.y + 10), ImVec2(corner.x + 15, corner.y + 20),
                  cream, 1.7f);
    // Closing only ends the loop after this frame, the same as the SDL close event.
    if (close) frame.running = false;
}

void statusLine(Window& window, Frame& frame) {
    const float s = frame.scale;
    // Kept in the frame so the diagnostics file reports the same label.
    frame.status = statusLabel(window, frame);
    ImGui::SetCursorPos(ImVec2(frame.margin + 20 * s, 260 * s));
    ImGui::TextUnformatted(frame.status.c_str());
    // A failure takes the orange dot even with the game installed; otherwise green for installed
    // and gold for not.
    const ImU32 dot = frame.snapshot.failed          ? IM_COL32(242, 146, 105, 255)
                      : frame.snapshot.gameInstalled ? IM_COL32(116, 233, 163, 255)
                                                     : gold;
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(frame.margin + 5 * s, 270 * s), 4 * s, dot,
                                                20);
}

// Registers the launch with the reporter first. A report path is asked for only when the installed
// record lists the rendering-statistics capability. Any exception from these steps or from play
// becomes a UI error rather than leaving the frame.
void startGame(Window& window, const Frame& frame) {
    try {
        const std::string id = window.reporter.launch(frame.snapshot.gameCommit);
        const nlohmann::json installed = window.client.installed();
        std::vector<std::string> capabilities;
        // A missing or non-object record leaves the list empty, so an empty report path is passed.
        if (installed.is_object() && installed.contains("capabilities"))
            capabilities = installed.at("capabilities").get<std::vector<std::string>>();
        const bool reports = std::find(capabilities.begin(), capabilities.end(),
                                       "rendering-statistics-v1") != capabilities.end();
        const std::filesystem::path report =
            reports ? window.reporter.reportPath(id) : std::filesystem::path();
        window.gameProcess = play(window.client, window.preferences.editor, report);
    } catch (const std::exception& failure) {
        window.ui.error(failure.what());
    }
}

void primaryButton(Window& window, Frame& frame) {
    const float s = frame.scale;
    const Snapshot& snapshot = frame.snapshot;
    ImGui::SetCursorPos(ImVec2(frame.margin, 305 * s));
    // Disabled while blocked, or offline with no game installed; a disabled button reports no
    // click.
    ImGui::BeginDisabled(frame.blocked || (window.options.offline && !snapshot.gameInstalled));
    const bool clicked = ImGui::Button("##primary", ImVec2(frame.contentWidth, 76 * s));
    // Recorded as play whatever label it shows.
    recordItem(window.items, "play");

    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImU32 top = ImGui::IsItemHovered() ? IM_COL32(255, 224, 153, 255)
                                             : IM_COL32(242, 206, 135, 255);
    const ImU32 bottom = IM_COL32(163, 114, 40, 255);
    draw->AddRectFilledMultiColor(min, max, top, top, bottom, bottom);
    draw->AddRect(min, max, gold, 5 * s, ImDrawFlags_RoundCornersAll,
                  ImGui::IsItemFocused() ? 3 * s : 1.5f * s);
    // Faint lines every 3 scaled units down the 76-high face, alternating two alphas: odd k (3, 9,
    // …) is slightly brighter.
    for (int k = 3; k <= 69; k += 3) {
        const ImU32 line = k % 2 ? IM_COL32(255, 240, 180, 20) : IM_COL32(255, 240, 180, 9);
        draw->AddLine(ImVec2(min.x + 3 * s, min.y + k * s), ImVec2(max.x - 3 * s, min.y + k * s),
                      line, 0.5f * s);
    }
    const char* label = primaryLabel(frame);
    // Labels over 10 bytes use the smaller size. Counted in bytes, METTRE À JOUR is 14 and
    // PATIENCE… is 11, so both get 25, while JOUER gets 34.
    const float size = (std::strlen(label) > 10 ? 25 : 34) * s;
    const float width = textWidth(window.art.serif, size, label);
    // Centred in the content width, then shifted 12 scaled units right to clear the play triangle.
    draw->AddText(window.art.serif, size,
                  ImVec2(min.x + (frame.contentWidth - width) / 2 + 12 * s,
                         min.y + (76 * s - size) / 2 - 2 * s),
                  IM_COL32(30, 23, 10, 255), label);
    draw->AddTriangleFilled(ImVec2(min.x + 23 * s, min.y + 26 * s),
                            ImVec2(min.x + 23 * s, min.y + 50 * s),
                            ImVec2(min.x + 40 * s, min.y + 38 * s), IM_COL32(49, 34, 11, 255));
    ImGui::EndDisabled();

    if (!clicked) return;
    // The same conditions that give the job labels; the remaining case is JOUER.
    if (snapshot.downloadPending || !snapshot.gameInstalled ||
        (snapshot.online && !snapshot.upToDate)) {
        window.ui.start(true);
    } else {
        startGame(window, frame);
    }
}

void progress(Window& window, Frame& frame) {
    const float s = frame.scale;
    const Snapshot& snapshot = frame.snapshot;
    ImGui::SetCursorPos(ImVec2(frame.margin, 397 * s));
    // Divided in double, so large byte counts keep their precision; with no total yet the bar
    // stays empty.
    const float fraction =
        snapshot.total > 0 ? float(double(snapshot.done) / double(snapshot.total)) : 0.0f;
    ImGui::ProgressBar(fraction, ImVec2(frame.contentWidth, 5 * s), "");
    ImGui::SetCursorPos(ImVec2(frame.margin, 410 * s));
    if (snapshot.total > 0) {
        // Shown in mebibytes, rounded: 52428800 done of 104857600 reads 50 / 100 Mio.
        ImGui::Text("%.0f / %.0f Mio", double(snapshot.done) / 1048576,
                    double(snapshot.total) / 1048576);
    } else {
        ImGui::TextUnformatted("Connexion au serveur…");
    }
    // Only an install job offers Pause; a check shows no button.
    if (frame.busy && window.ui.installing) {
        ImGui::SameLine();
        const bool pause = ImGui::SmallButton("Pause");
        recordItem(window.items, "pause");
        if (pause) {
            // The stopped job must already see the request when it reads `stop`.
            window.ui.pauseRequested = true;
            window.ui.stop = true;
        }
    }
}

// Invisible apart from its hover tint; the ## label gives each button its own ImGui id with no
// visible text, and the caller draws the icon and label over it.
bool sideButton(Window& window, const Frame& frame, const char* id, float y) {
    ImGui::SetCursorPos(ImVec2(frame.margin, y));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.70f, 0.53f, 0.26f, 0.14f));
    const bool clicked =
        ImGui::Button((std::string("##") + id).c_str(), ImVec2(frame.contentWidth, 42 * frame.scale));
    ImGui::PopStyleColor(2);
    recordItem(window.items, id);
    return clicked;
}

void sideLabel(const Window& window, const Frame& frame, const char* label, float y) {
    ImGui::GetWindowDrawList()->AddText(window.art.serif, 18 * frame.scale,
                                        ImVec2(frame.margin + 48 * frame.scale, y), cream, label);
}

void sideButtons(Window& window, Frame& frame) {
    const float s = frame.scale;
    const bool withProgress = frame.progressShown;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float iconX = frame.margin + 18 * s;

    // Each click toggles its panel against 0, and settings switches straight to 2 from 1; with the
    // progress bar shown the whole block moves down.
    if (sideButton(window, frame, "news", (withProgress ? 452 : 416) * s))
        window.panel = window.panel == 1 ? 0 : 1;
    const ImVec2 news(iconX, (withProgress ? 473 : 437) * s);
    draw->AddRect(ImVec2(news.x - 8 * s, news.y - 11 * s), ImVec2(news.x + 8 * s, news.y + 11 * s),
                  cream, 1, ImDrawFlags_RoundCornersAll, s);
    for (float dy : {-5 * s, 0.0f, 5 * s})
        draw->AddLine(ImVec2(news.x - 4 * s, news.y + dy), ImVec2(news.x + 4 * s, news.y + dy),
                      cream, s);
    sideLabel(window, frame, "ACTUALITÉS", (withProgress ? 462 : 426) * s);

    if (sideButton(window, frame, "settings", (withProgress ? 497 : 466) * s))
        window.panel = window.panel == 2 ? 0 : 2;
    const ImVec2 gear(iconX, (withProgress ? 518 : 487) * s);
    draw->AddCircle(gear, 7 * s, cream, 24, s);
    draw->AddCircle(gear, 2 * s, cream, 16, s);
    // Eight spokes at 45° steps, running from radius 8 to 12 around the gear's two circles.
    for (int k = 0; k < 8; ++k) {
        const float angle = float(k * M_PI / 4);
        const ImVec2 direction(std::cos(angle), std::sin(angle));
        draw->AddLine(ImVec2(gear.x + 8 * s * direction.x, gear.y + 8 * s * direction.y),
                      ImVec2(gear.x + 12 * s * direction.x, gear.y + 12 * s * direction.y), cream,
                      s);
    }
    sideLabel(window, frame, "PARAMÈTRES", (withProgress ? 507 : 476) * s);
}

void statusSentence(const Frame& frame) {
    // Moves down 28 scaled units while the progress bar shows.
    ImGui::SetCursorPos(ImVec2(frame.margin, (frame.progressShown ? 548 : 520) * frame.scale));
    ImGui::PushTextWrapPos(frame.panelWidth - frame.margin);
    ImGui::TextWrapped("%s", frame.snapshot.statusText.c_str());
    ImGui::PopTextWrapPos();
}

void newsBlock(const Window& window, const Frame& frame) {
    // Hidden during a job, after a failure, and while the progress bar shows.
    if (frame.busy || frame.snapshot.failed || frame.progressShown) return;
    const float s = frame.scale;
    const float H = frame.height;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddText(window.art.sans, 13 * s, ImVec2(frame.margin, H - 155 * s), gold,
                  "DERNIÈRES NOUVELLES");
    draw->AddText(window.art.serif, 21 * s, ImVec2(frame.margin, H - 124 * s), cream,
                  "Deux arènes, un même défi.");
    draw->AddText(window.art.sans, 15 * s, ImVec2(frame.margin, H - 88 * s),
                  IM_COL32(179, 179, 179, 255), "L’île flottante et le Colisée astral.");
}

void connectionLine(const Window& window, const Frame& frame) {
    const float s = frame.scale;
    const Snapshot& snapshot = frame.snapshot;
    // Offline mode outranks the snapshot; the dot is green only when the snapshot is online.
    const char* text = window.options.offline ? "Hors connexion"
                       : snapshot.online      ? "Serveur en ligne"
                       : frame.busy           ? "Connexion…"
                                              : "Serveur indisponible";
    const float width = textWidth(window.art.sans, 14 * s, text);
    // The foreground list is drawn over every ImGui window, including the one mainScreen has just
    // ended.
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    draw->AddText(window.art.sans, 14 * s,
                  ImVec2(frame.width - 30 * s - width, frame.height - 37 * s), cream, text);
    draw->AddCircleFilled(ImVec2(frame.width - 30 * s - width - 14 * s, frame.height - 28 * s),
                          4 * s,
                          snapshot.online ? IM_COL32(113, 235, 163, 255)
                                          : IM_COL32(179, 179, 179, 255),
                          20);
}

}  // namespace

// Fits a 1440×810 design size, never below 0.78: at 1000×640 the scale is min(0.79, 0.69) = 0.69,
// raised to 0.78.
float layoutScale(float width, float height) {
    return std::max(std::min(height / 810, width / 1440), 0.78f);
}

void mainScreen(Window& window, Frame& frame) {
    shadeAndTitle(window, frame);

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(frame.width, frame.height));
    ImGui::Begin("Pellmora", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings);
    // Scales ImGui's own text and widgets, which applyStyle leaves unscaled.
    ImGui::SetWindowFontScale(frame.scale);

    windowButtons(window, frame);
    statusLine(window, frame);
    primaryButton(window, frame);
    if (frame.progressShown) progress(window, frame);
    sideButtons(window, frame);
    statusSentence(frame);
    newsBlock(window, frame);

    ImGui::SetCursorPos(ImVec2(frame.margin, frame.height - 52 * frame.scale));
    ImGui::TextDisabled("Lanceur %s", version);
    ImGui::End();

    connectionLine(window, frame);
}

void drawBackground(const Window& window, const Frame& frame) {
    const float W = frame.width;
    const float H = frame.height;
    // A minimised window has no area to cover.
    if (W <= 0 || H <= 0) return;
    // Cover the window: crop the picture symmetrically, never letterbox it.
    const float a = float(window.art.width) / float(window.art.height);
    const float b = W / H;
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    // A wider picture loses equal strips left and right, a taller one top and bottom; a 2:1
    // picture in a 16:9 window keeps u from 0.056 to 0.944.
    if (a > b) {
        u0 = (1 - b / a) / 2;
        u1 = 1 - u0;
    } else {
        v0 = (1 - a / b) / 2;
        v1 = 1 - v0;
    }
    int outputWidth = 0;
    int outputHeight = 0;
    // Uses the renderer's output size rather than the window size, so on high-density displays the
    // picture covers every render pixel.
    if (SDL_GetRendererOutputSize(window.renderer, &outputWidth, &outputHeight) != 0)
        throw std::runtime_error(SDL_GetError());
    const float x1 = float(outputWidth);
    const float y1 = float(outputHeight);
    const SDL_Color white{255, 255, 255, 255};
    // Geometry keeps the fractional source rectangle that an integer copy would round.
    const SDL_Vertex corners[4] = {
        {{0, 0}, white, {u0, v0}},
        {{x1, 0}, white, {u1, v0}},
        {{x1, y1}, white, {u1, v1}},
        {{0, y1}, white, {u0, v1}},
    };
    // Two triangles, 0-1-2 and 0-2-3, cover the quad.
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    if (SDL_RenderGeometry(window.renderer, window.art.background, corners, 4, indices, 6) != 0)
        throw std::runtime_error(SDL_GetError());
}

void drawLogo(const Window& window, const Frame& frame) {
    if (frame.width <= 0) return;
    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(window.renderer, &outputWidth, &outputHeight);
    // Window pixels to render pixels (1 on an ordinary display).
    const float density = outputWidth > 0 ? float(outputWidth) / frame.width : 1.0f;
    const float s = frame.scale;
    // A 128-unit square centred over the panel, 19 units from the top, in render pixels; at scale
    // 1 and density 2 it is 256 wide at x = 141 × 2 = 282.
    const SDL_FRect target{(frame.panelWidth - 128 * s) / 2 * density, 19 * s * density,
                           128 * s * density, 128 * s * density};
    // Called after ImGui's draw data is rendered, so the logo is drawn over the interface.
    SDL_RenderCopyF(window.renderer, window.art.logo, nullptr, &target);
}

}  // namespace pel
