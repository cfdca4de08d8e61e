#include "platform/folder_dialog.h"

#include <fcntl.h>
#include <poll.h>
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

// Reads both pipes to their end, so neither can fill up while the other is awaited.
void readBoth(int outFd, int errFd, std::string& out, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* texts[2] = {&out, &err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// Runs zenity in a child and waits for it: exit 0 is a choice, 1 a cancel, anything
// else (zenity missing) a failure. GTK also ends with 1 when it cannot reach the
// display, which only its warning tells apart from a cancel.
Answer askZenity(const std::string& defaultLocation) {
    Answer answer;
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return answer;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return answer;
    }

    std::vector<std::string> arguments = {"zenity", "--file-selection", "--directory",
                                          "--filename=" + defaultLocation + "/"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // A native dialog dies with its program; so does this one.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    std::string output;
    std::string warnings;
    if (pid > 0) readBoth(outPipe[0], errPipe[0], output, warnings);
    close(outPipe[0]);
    close(errPipe[0]);
    if (pid < 0) return answer;

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return answer;
    }
    if (!WIFEXITED(status)) return answer;
    if (WEXITSTATUS(status) == 1 && warnings.find("cannot open display") == std::string::npos) {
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
