/*
 * Builds test releases from fixed file lists for the game and the launcher, with every file's
 * content carrying a tag so that releases can be told apart. writeFiles lays such a list out under
 * a folder. publish runs the built publish tool as a child with source, tree and component options
 * plus extra arguments, captures its output and errors in files, and parses its standard output as
 * JSON. publishFiles writes a list into a fresh source folder and publishes it.
 */
#include "tests/support/release.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

#include "tests/support/temp_dir.h"

// The spawned tool receives this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace pel::test {

// Every content embeds the tag, so two tags give files that differ byte for byte.
Files gameFiles(const std::string& tag) {
    return {{"pellmora.exe", "game executable " + tag},
            {"data/combat.json", "{\"combat\":\"" + tag + "\"}"},
            {"data/gameplay.json", "{\"gameplay\":\"" + tag + "\"}"}};
}

Files launcherFiles(const std::string& tag) {
    return {{"pellmora_launcher.exe", "launcher executable " + tag},
            {"sans.ttf", "sans " + tag},
            {"serif.ttf", "serif " + tag},
            {"launcher.png", "launcher picture " + tag},
            {"pellmora.png", "icon " + tag}};
}

void writeFiles(const fs::path& folder, const Files& files) {
    fs::create_directories(folder);
    for (const auto& [path, bytes] : files) writeFile(folder / path, bytes);
}

// PEL_BINARY_DIR comes from the build as a macro, and the tool must have been built there.
fs::path publishTool() { return fs::path(PEL_BINARY_DIR) / "tools" / "publish" / "publish"; }

nlohmann::json publish(const fs::path& source, const fs::path& tree, const std::string& component,
                       const std::vector<std::string>& arguments) {
    TempDir output;
    std::vector<std::string> words = {publishTool().string(), "--source", source.string(),
                                      "--tree", tree.string(), "--component", component};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv points into words, which must stay alive and unchanged until posix_spawn returns; the
    // final null pointer ends the list.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const std::string out = (output / "stdout").string();
    const std::string err = (output / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's descriptors 1 and 2 are opened on files, so its output and errors can be read
    // back after it exits.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // The path is used as given, with no PATH search.
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number rather than setting errno; a failure to start is
    // reported apart from a failed run.
    if (error != 0) throw std::runtime_error("publish cannot be started: " + publishTool().string());
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal and a nonzero exit both throw, with the tool's stderr as the text.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("publish failed: " + readFile(output / "stderr"));
    // The parse throws if stdout is not valid JSON, and the captured files go away when output is
    // destroyed at return.
    return nlohmann::json::parse(readFile(output / "stdout"));
}

nlohmann::json publishFiles(const Files& files, const fs::path& tree, const std::string& component,
                            const std::vector<std::string>& arguments) {
    // The source folder only has to live through this call, since publish waits for the tool to
    // finish.
    TempDir source;
    writeFiles(source.path(), files);
    return publish(source.path(), tree, component, arguments);
}

}  // namespace pel::test
