#include "launcher/play.h"

#include <stdexcept>
#include <string>

#include "platform/command_line.h"

namespace pel {

pel::platform::Process play(const pel::updates::Client& client, bool editor,
                            const std::filesystem::path& report) {
    const std::filesystem::path release = client.gameRoot();
    if (release.empty()) throw std::runtime_error("Installez d’abord le jeu.");
    // The save lives in the state directory so that it survives moving the game
    // and every change of release.
    const std::filesystem::path save = client.root / "progression.json";
    const std::filesystem::path executable = release / "pellmora.exe";

    std::string commandLine = quote(executable.string());
    commandLine += " --root " + quote(release.string());
    commandLine += " --save " + quote(save.string());
    if (editor) commandLine += " --editor";
    if (!report.empty()) commandLine += " --performance-report " + quote(report.string());

    return pel::platform::startProcess(
        executable, commandLine, release,
        "Démarrage du jeu impossible. Essayez Réparer dans les paramètres.");
}

}  // namespace pel
