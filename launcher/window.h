// What the window's screens share: the records the window owns for its whole life,
// and the values of the frame being laid out.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/art.h"
#include "launcher/folder_choice.h"
#include "launcher/options.h"
#include "launcher/preferences.h"
#include "launcher/ui.h"
#include "platform/process.h"
#include "telemetry/telemetry.h"
#include "updates/updater.h"

struct SDL_Window;
struct SDL_Renderer;

namespace pel {

// Lives as long as the window; the screens change it through their controls.
struct Window {
    SDL_Window* window;
    SDL_Renderer* renderer;
    pel::updates::Client& client;
    const Options& options;
    Art& art;
    UI& ui;
    pel::telemetry::Reporter& reporter;
    Preferences& preferences;
    std::shared_ptr<FolderChoice> folderChoice;
    std::string directoryText;
    // Widget id -> [x, y, width, height] of its last drawn rectangle.
    nlohmann::json& items;
    pel::platform::Process& gameProcess;
    int panel = 0;  // 0 none, 1 news, 2 settings
};

// The window's hit-test rule for a point of a width × height window: an
// SDL_HitTestResult value. Resize bands along the edges, a drag strip along the top.
int hitTestArea(int width, int height, int x, int y);

// The layout factor: every position, size and font size of the screens is
// multiplied by it; the ImGui style itself never is.
float layoutScale(float width, float height);

// Values of one frame, computed before the screens lay it out.
struct Frame {
    float width = 0;  // ImGui display size, window pixels
    float height = 0;
    float scale = 1;
    float panelWidth = 0;
    float margin = 0;
    float contentWidth = 0;

    Snapshot snapshot;
    bool running = true;
    bool busy = false;
    bool gameRunning = false;
    bool blocked = false;
    bool progressShown = false;
    // The status label the main screen chose; also the diagnostics "status".
    std::string status;
};

// Lays out the main screen: shading, title, status, primary button, progress,
// side buttons, status sentence, news, footer, window buttons, connection line.
void mainScreen(Window& window, Frame& frame);

// Draws the background picture, cropped to cover the window, before ImGui's draw data.
void drawBackground(const Window& window, const Frame& frame);

// Draws the logo above everything else, after ImGui's draw data.
void drawLogo(const Window& window, const Frame& frame);

// Lays out the news or settings window while one is open.
void sidePanel(Window& window, Frame& frame);

}  // namespace pel
