// Pellmora's demo game: a short undersea dive that times its frames.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <clocale>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "dive.h"
#include "game_data.h"
#include "game_options.h"
#include "json_file.h"
#include "performance_report.h"
#include "save_file.h"
#include "undersea_scene.h"

namespace {

constexpr const char* usage =
    "usage: pellmora.exe [--root <dir>] [--save <file>] [--editor] "
    "[--performance-report <file>] [--seconds <s>]\n";

// SDL's video subsystem for the length of the dive. SDL falls back on drivers
// that draw nowhere when no display is reachable; those count as no display.
class Video {
public:
    Video() : ready_(SDL_Init(SDL_INIT_VIDEO) == 0 && showsOnScreen(SDL_GetCurrentVideoDriver())) {}
    ~Video() { SDL_Quit(); }
    Video(const Video&) = delete;
    Video& operator=(const Video&) = delete;
    bool ready() const { return ready_; }

private:
    static bool showsOnScreen(const char* driver) {
        return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    }
    bool ready_;
};

demo::Dive dive(const demo::UnderseaScene& scene, double seconds) {
    Video video;
    if (video.ready()) return demo::diveInWindow(scene, seconds);
    std::cerr << "Aucun affichage : plongée hors écran.\n";
    return demo::diveOffscreen(scene);
}

}  // namespace

int main(int argc, char** argv) {
    SDL_SetMainReady();
    demo::GameOptions options;
    try {
        options = demo::parseGameOptions(argc, argv);
    } catch (const std::invalid_argument& error) {
        std::cerr << error.what() << '\n' << usage;
        return 2;
    }
    try {
        // The window title is UTF-8; SDL converts it through the locale.
        std::setlocale(LC_ALL, "");
        const demo::GameData data = demo::loadGameData(options.root);
        std::optional<demo::SaveFile> save;
        if (!options.save.empty()) save.emplace(options.save);
        const demo::UnderseaScene scene(data, options.editor);
        const demo::Dive result = dive(scene, options.seconds);
        if (save) save->recordPlay();
        if (!options.performanceReport.empty()) {
            demo::writeJsonFile(options.performanceReport,
                                demo::performanceReport(result, data, options.editor));
        }
        std::cout << demo::gameTitle << " " << data.edition << " : " << result.samples.frames()
                  << " images (" << result.mode << ", " << result.renderer << ")\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
}
