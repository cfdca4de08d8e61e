#include "platform/folder_dialog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace pel::platform {

namespace {

struct Answer {
    bool failed = true;
    bool cancelled = false;
    std::string folder;
};

// Runs zenity in a child and waits for it: exit 0 is a choice, 1 a cancel, anything
// else (zenity missing, no display) a failure.
Answer askZenity(const std::string& defaultLocation) {
    Answer answer;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return answer;

    std::vector<std::string> arguments = {"zenity", "--file-selection", "--directory",
                                          "--filename=" + defaultLocation + "/"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // A native dialog dies with its program; so does this one.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(pipeEnds[1], STDOUT_FILENO);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    if (pid < 0) {
        close(pipeEnds[0]);
        return answer;
    }

    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeEnds[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return answer;
    }
    if (!WIFEXITED(status)) return answer;
    if (WEXITSTATUS(status) == 1) {
        answer.failed = false;
        answer.cancelled = true;
    } else if (WEXITSTATUS(status) == 0) {
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
            output.pop_back();
        answer.failed = false;
        answer.folder = output;
    }
    return answer;
}

}  // namespace

void showOpenFolderDialog(FolderDialogCallback callback, void* userData,
                          const std::string& defaultLocation) {
    // Nothing waits for the dialog: its thread lives until the player answers, and
    // the callback's user data keeps whatever it needs alive.
    try {
        std::thread([callback, userData, defaultLocation] {
            const Answer answer = askZenity(defaultLocation);
            if (answer.failed) {
                callback(userData, nullptr, -1);
            } else if (answer.cancelled) {
                const char* const none[] = {nullptr};
                callback(userData, none, -1);
            } else {
                const char* const chosen[] = {answer.folder.c_str(), nullptr};
                callback(userData, chosen, -1);
            }
        }).detach();
    } catch (const std::system_error&) {
        callback(userData, nullptr, -1);
    }
}

}  // namespace pel::platform
