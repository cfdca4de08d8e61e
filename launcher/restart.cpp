#include "launcher/restart.h"

#include <string>

#include "platform/command_line.h"
#include "platform/process.h"

namespace pel {

namespace {

std::filesystem::path comparable(const std::filesystem::path& folder) {
    std::filesystem::path canonical =
        std::filesystem::weakly_canonical(std::filesystem::absolute(folder));
    if (!canonical.has_filename() && canonical.has_relative_path())
        canonical = canonical.parent_path();
    return canonical;
}

}  // namespace

bool sameFolder(const std::filesystem::path& first, const std::filesystem::path& second) {
    return comparable(first) == comparable(second);
}

void restartLauncher(const std::filesystem::path& releaseDirectory,
                     const std::vector<std::string>& arguments) {
    const std::filesystem::path executable = releaseDirectory / "pellmora_launcher.exe";
    // A command line's program name ends at its next double quote whatever precedes
    // it, so a quote in the path (possible here, never in a Windows path) would shift
    // every argument after it. The new launcher never reads its program name: the
    // quotes are left out of it.
    std::string programName = executable.string();
    std::erase(programName, '"');
    std::string commandLine = quote(programName);
    for (std::size_t index = 1; index < arguments.size(); ++index)
        commandLine += " " + quote(arguments[index]);
    // The new launcher runs on its own: its process is let go at once.
    platform::startProcess(executable, commandLine, releaseDirectory,
                           "Redémarrage du lanceur impossible. Fermez puis rouvrez-le.")
        .close();
}

}  // namespace pel
