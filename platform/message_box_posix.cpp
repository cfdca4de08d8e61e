// Error box on POSIX: the text on standard error, and a zenity dialog on top of it
// when there is a display to show one on.
#include "platform/message_box.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace pel::platform {

namespace {

bool displayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// Like the Windows box, this blocks until the player dismisses the dialog. A missing
// zenity simply leaves the standard-error line as the only report.
void showDialog(const std::string& title, const std::string& text) {
    // No markup: the text holds paths and names that must be shown as they are.
    std::vector<std::string> arguments = {"zenity", "--error", "--no-markup",
                                          "--title=" + title, "--text=" + text};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "zenity", nullptr, nullptr, argv.data(), environ) != 0) return;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

void showErrorBox(const std::string& title, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    if (displayAvailable()) showDialog(title, text);
}

}  // namespace pel::platform
