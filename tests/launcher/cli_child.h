// Runs the built launcher (or another program) as a child process with a private
// home, and collects what it prints.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace pel::test {

// build-*/launcher-dir/pellmora_launcher.exe
std::filesystem::path launcherExecutable();
// build-*/<relative>
std::filesystem::path builtFile(const std::filesystem::path& relative);

struct ChildResult {
    int exitCode = -1;  // -1 when killed (time-out or signal)
    std::string out;
    std::string err;
};

// The child's environment: this process's own, with the variables of `set` replaced
// or added and those of `unset` removed.
struct ChildEnvironment {
    std::map<std::string, std::string> set;
    std::vector<std::string> unset;
};

// HOME, XDG_DATA_HOME and XDG_CONFIG_HOME inside `home`, so that nothing a child does
// reaches the real home directory.
ChildEnvironment privateHome(const std::filesystem::path& home);

// A child that is still running; killed and reaped when the object goes.
class Child {
public:
    Child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
          const ChildEnvironment& environment, const std::filesystem::path& directory);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits for the end (or kills the child after `timeout`) and collects its output.
    ChildResult finish(std::chrono::milliseconds timeout);
    // Whether the child has ended, without collecting output.
    bool ended();
    void kill();
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// Runs the program to its end (at most `timeout`).
ChildResult runChild(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments,
                     const ChildEnvironment& environment, const std::filesystem::path& directory,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Waits until the condition holds, at most `timeout`; returns its last value.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Sets (or, for a null value, removes) environment variables of this process for
// its lifetime, then puts the earlier values back.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, const char*>& variables);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Writes `files` (path -> bytes) under `folder` and publishes them into the server
// tree `tree` as the current release of `component` ("game" or "launcher") with the
// publish tool, marking `executables`; returns the manifest it printed.
nlohmann::json publish(const std::filesystem::path& folder,
                       const std::map<std::string, std::string>& files,
                       const std::filesystem::path& tree, const std::string& component,
                       const std::vector<std::string>& executables = {});

// A private folder per test with a home inside it; the launcher runs there.
class CliTest : public ::testing::Test {
protected:
    std::filesystem::path home() const { return temp / "home"; }
    std::filesystem::path state() const { return temp / "state"; }
    // The launcher on `arguments`, in the test's folder, with the private home.
    ChildResult launcher(const std::vector<std::string>& arguments) const {
        return runChild(launcherExecutable(), arguments, privateHome(home()), temp.path());
    }

    TempDir temp;
};

}  // namespace pel::test
