/*
 * Runs the launcher window. It sets up SDL video, a borderless resizable window with a custom hit
 * test, a renderer and ImGui. It then loops one frame at a time until the window closes, a frame
 * limit is reached, or a newly installed release waits. Each frame polls events, snapshots the
 * shared UI state, checks the game, schedules the automatic check, takes any folder answer, then
 * draws and optionally captures and writes diagnostics. The setup objects are declared in that
 * order, so they are torn down in reverse.
 */
#include "launcher/graphical.h"

#include <chrono>
#include <clocale>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_sdlrenderer.h>
#include <imgui.h>

#include "launcher/art.h"
#include "launcher/capture.h"
#include "launcher/diagnostics.h"
#include "launcher/folder_choice.h"
#include "launcher/preferences.h"
#include "launcher/program_folder.h"
#include "launcher/ui.h"
#include "launcher/utf8.h"
#include "launcher/window.h"
#include "telemetry/telemetry.h"

namespace pel {

namespace {

using Clock = std::chrono::steady_clock;
using Lock = std::lock_guard<std::mutex>;

constexpr const char* gameFailedText =
    "Le jeu n’a pas pu démarrer correctement. Utilisez Réparer dans les paramètres.";

// Owns SDL's video subsystem and is declared first in graphical, so SDL_Quit runs after the
// window, renderer and ImGui objects are gone.
struct SdlVideo {
    SdlVideo() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) throw std::runtime_error(SDL_GetError());
    }
    ~SdlVideo() { SDL_Quit(); }
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
};

struct WindowDeleter {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
};

// The ImGui context with both backends, shut down in the reverse order.
struct ImGuiSession {
    ImGuiSession(SDL_Window* window, SDL_Renderer* renderer) {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        // Null file names keep ImGui from saving layout or logs, so nothing carries over between
        // runs.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        ImGui_ImplSDL2_InitForSDLRenderer(window);
        ImGui_ImplSDLRenderer_Init(renderer);
    }
    ~ImGuiSession() {
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    ImGuiSession(const ImGuiSession&) = delete;
    ImGuiSession& operator=(const ImGuiSession&) = delete;
};

// Unscaled on purpose: the screens scale through the window font scale instead.
void applyStyle() {
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.FrameRounding = 4;
    style.WindowPadding = ImVec2(24, 22);
    style.FramePadding = ImVec2(12, 8);
    style.ItemSpacing = ImVec2(10, 12);
    style.Colors[ImGuiCol_WindowBg] = ImVec4(0.025f, 0.037f, 0.06f, 0.97f);
    style.Colors[ImGuiCol_Button] = ImVec4(0.22f, 0.19f, 0.12f, 1.0f);
    style.Colors[ImGuiCol_ButtonHovered] = ImVec4(0.36f, 0.29f, 0.16f, 1.0f);
    style.Colors[ImGuiCol_CheckMark] = ImVec4(0.94f, 0.75f, 0.40f, 1.0f);
    style.Colors[ImGuiCol_PlotHistogram] = ImVec4(0.94f, 0.75f, 0.40f, 1.0f);
}

// SDL asks this for presses in the window; the size is read each time because the window can be
// resized.
SDL_HitTestResult windowHitTest(SDL_Window* window, const SDL_Point* point, void*) {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    return SDL_HitTestResult(hitTestArea(width, height, point->x, point->y));
}

// The unfinished download recorded on disk, shown before any job runs.
void showPendingDownload(UI& ui, const nlohmann::json& pending) {
    // An empty document means there is no unfinished download on disk; missing fields default to
    // not paused and zero bytes.
    if (pending.empty()) return;
    Lock lock(ui.stateMutex);
    ui.downloadPending = true;
    ui.paused = pending.value("paused", false);
    ui.progressLabel = "Reprise du téléchargement";
    ui.done = pending.value("done", std::uint64_t(0));
    ui.total = pending.value("total", std::uint64_t(0));
    ui.statusText = ui.paused ? "Téléchargement en pause." : "Reprise du téléchargement…";
}

// Offline, it only sets a message. Otherwise it starts a job unless the recorded download is
// paused, passing the pending flag; the primary button passes true there and the automatic check
// passes false.
void firstJob(UI& ui, const Options& options) {
    const Snapshot first = ui.snapshot();
    if (options.offline) {
        Lock lock(ui.stateMutex);
        ui.statusText = ui.gameInstalled ? "Votre version installée reste accessible hors connexion."
                                         : "Connectez-vous pour installer le jeu.";
    } else if (!first.paused) {
        ui.start(first.downloadPending);
    }
}

// Drains the SDL event queue and gives each event to ImGui first; quitting or closing only clears
// frame.running, so the current frame is still drawn.
void pollEvents(Frame& frame, Clock::time_point& nextCheck) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (event.type == SDL_QUIT) {
            frame.running = false;
        } else if (event.type == SDL_WINDOWEVENT) {
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) frame.running = false;
            // Coming back to the launcher makes the automatic check due at once.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) nextCheck = Clock::now();
        }
    }
}

// Ticks the statistics exactly once and notes whether the game still runs.
void pollGame(Window& window, Frame& frame) {
    if (!window.gameProcess.valid()) {
        window.reporter.tick();
        return;
    }
    if (!window.gameProcess.poll()) {
        window.reporter.tick();
        frame.gameRunning = true;
        return;
    }
    // The process has ended: its exit code is read before close, and a non-zero code marks the UI
    // failed, which changes the status dot and text.
    const int exitCode = window.gameProcess.exitCode();
    window.gameProcess.close();
    window.reporter.tick();
    if (exitCode != 0) {
        Lock lock(window.ui.stateMutex);
        window.ui.statusText = gameFailedText;
        window.ui.failed = true;
    }
}

// Starts a background check only when idle: no job, online, no game, no pending download and no
// restart waiting. The next one is scheduled from now, so a check brought forward by focus also
// pushes back the periodic one.
void automaticCheck(Window& window, const Frame& frame, Clock::time_point& nextCheck) {
    if (frame.busy || window.options.offline || frame.gameRunning) return;
    const Snapshot& snapshot = frame.snapshot;
    if (snapshot.downloadPending || !snapshot.restartPath.empty()) return;
    const Clock::time_point now = Clock::now();
    if (now < nextCheck) return;
    window.ui.start(false);
    nextCheck = now + std::chrono::seconds(window.options.pollSeconds);
}

// Moves the dialog's answer to the frame thread under its mutex and clears each field, so one
// answer is applied once.
void collectFolderChoice(Window& window) {
    FolderChoice& choice = *window.folderChoice;
    Lock lock(choice.choiceMutex);
    if (!choice.chosen.empty()) {
        window.directoryText = choice.chosen;
        choice.chosen.clear();
    }
    if (!choice.dialogError.empty()) {
        window.ui.error(choice.dialogError);
        choice.dialogError.clear();
    }
}

// Derives the frame's geometry from the ImGui display size; at 1440×810 the scale is 1, the panel
// 410 wide and the content 410 − 76 = 334.
void layOut(Frame& frame) {
    const ImGuiIO& io = ImGui::GetIO();
    frame.width = io.DisplaySize.x;
    frame.height = io.DisplaySize.y;
    frame.scale = layoutScale(frame.width, frame.height);
    frame.panelWidth = 410 * frame.scale;
    frame.margin = 38 * frame.scale;
    frame.contentWidth = frame.panelWidth - 2 * frame.margin;
}

}  // namespace

// Strips 5 pixels wide resize the window, corners tested first; in a 1000×640 window (998, 3) is
// the top-right corner and (500, 20) drags.
int hitTestArea(int width, int height, int x, int y) {
    if (y <= 5 && x <= 5) return SDL_HITTEST_RESIZE_TOPLEFT;
    if (y <= 5 && x >= width - 5) return SDL_HITTEST_RESIZE_TOPRIGHT;
    if (y <= 5) return SDL_HITTEST_RESIZE_TOP;
    if (y >= height - 5 && x <= 5) return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    if (y >= height - 5 && x >= width - 5) return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    if (y >= height - 5) return SDL_HITTEST_RESIZE_BOTTOM;
    if (x <= 5) return SDL_HITTEST_RESIZE_LEFT;
    if (x >= width - 5) return SDL_HITTEST_RESIZE_RIGHT;
    // The top strip drags the window, except where the minimize and close buttons lie.
    if (y <= 39 && x < width - 110) return SDL_HITTEST_DRAGGABLE;
    return SDL_HITTEST_NORMAL;
}

std::filesystem::path graphical(pel::updates::Client& client, const Options& options) {
    // The window title is UTF-8 and must convert for the window system.
    std::setlocale(LC_ALL, "");

    SdlVideo video;
    std::unique_ptr<SDL_Window, WindowDeleter> sdlWindow(SDL_CreateWindow(
        "Pellmora — Le Chant des abysses", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
        options.width, options.height,
        SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS));
    if (!sdlWindow) throw std::runtime_error(SDL_GetError());
    // Matches the smallest --width and --height that checkRanges accepts.
    SDL_SetWindowMinimumSize(sdlWindow.get(), 1000, 640);
    SDL_SetWindowHitTest(sdlWindow.get(), windowHitTest, nullptr);
    setApplicationIcon(sdlWindow.get(), programFolder() / "pellmora.png");
    std::unique_ptr<SDL_Renderer, RendererDeleter> renderer(
        SDL_CreateRenderer(sdlWindow.get(), -1, 0));
    if (!renderer) throw std::runtime_error(SDL_GetError());
    SDL_RenderSetVSync(renderer.get(), 1);
    ImGuiSession imgui(sdlWindow.get(), renderer.get());
    applyStyle();
    Art art(renderer.get(), sdlWindow.get());

    std::filesystem::path restartDirectory;
    // The second argument is true only when --no-self-update is absent and no frame limit is set.
    UI ui(client, !options.noSelfUpdate && options.frames == 0);
    // Declared here so that it is closed after the statistics and before the jobs end.
    pel::platform::Process gameProcess;
    // The state is filled and any recorded download shown before the first job, so firstJob's
    // snapshot sees them.
    ui.refresh();
    showPendingDownload(ui, client.pending());
    firstJob(ui, options);

    Preferences preferences = readPreferences(client.root);
    nlohmann::json items = nlohmann::json::object();
    // With a frame limit the window is a test or a capture: it shares nothing.
    pel::telemetry::Reporter reporter(
        client, preferences.shareStatistics && !options.offline && options.frames == 0);
    preferences.shortcutMessage.clear();
    // The desktop shortcut is made only in normal runs, while the preferences lack a true
    // desktopShortcutCreated entry.
    if (options.frames == 0) {
        const auto created = preferences.prefs.find("desktopShortcutCreated");
        if (created == preferences.prefs.end() || !created->get<bool>())
            createShortcut(preferences, programFolder(), client.root);
    }

    // Window holds references to the objects above, so they must outlive the loop; the
    // FolderChoice is shared so that a late dialog answer still has a target.
    Window window{sdlWindow.get(), renderer.get(), client, options, art, ui, reporter,
                  preferences, std::make_shared<FolderChoice>(),
                  utf8(client.installationRoot()), items, gameProcess, 0};
    // The first automatic check comes one full interval after start-up; firstJob covers the start
    // itself.
    Clock::time_point nextCheck = Clock::now() + std::chrono::seconds(options.pollSeconds);

    bool running = true;
    // Frames count from 1, so with --frames 3 the third frame is the last one, captured and then
    // ending the loop.
    for (std::int64_t frameCounter = 1; running; ++frameCounter) {
        Frame frame;
        pollEvents(frame, nextCheck);
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();

        frame.snapshot = ui.snapshot();
        frame.busy = ui.busy;
        pollGame(window, frame);
        automaticCheck(window, frame, nextCheck);
        collectFolderChoice(window);
        // Blocked holds back the primary button and any restart while a job runs or the game is
        // open.
        frame.blocked = frame.busy || frame.gameRunning;
        // A restart is taken only when idle and never in a frame-limited run; the path is returned
        // once the loop ends.
        if (!frame.blocked && !frame.snapshot.restartPath.empty() && options.frames == 0) {
            restartDirectory = frame.snapshot.restartPath;
            frame.running = false;
        }

        layOut(frame);
        // The progress bar shows during an install, during a job that already knows a size, or
        // while a download is pending.
        frame.progressShown = (frame.busy && (ui.installing || frame.snapshot.total > 0)) ||
                              frame.snapshot.downloadPending;
        mainScreen(window, frame);
        sidePanel(window, frame);

        ImGui::Render();
        SDL_SetRenderDrawColor(renderer.get(), 5, 9, 16, 255);
        SDL_RenderClear(renderer.get());
        drawBackground(window, frame);
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
        drawLogo(window, frame);

        const bool limitReached = options.frames > 0 && frameCounter >= options.frames;
        // The capture is taken before presenting, and only on the last frame: the one that stopped
        // the loop or reached the limit.
        if (!options.capturePath.empty() && (!frame.running || limitReached))
            capture(renderer.get(), options.capturePath);
        SDL_RenderPresent(renderer.get());
        SDL_Delay(16);
        if (limitReached) frame.running = false;
        // Written after the limit check, so frame.running in the file is the value the loop ends
        // on.
        if (!options.diagnosticsPath.empty())
            writeDiagnostics(options.diagnosticsPath, window, frame, frameCounter);
        running = frame.running;
    }
    return restartDirectory;
}

}  // namespace pel
