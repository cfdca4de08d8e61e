// The folder dialog's answer reaching the frame loop's FolderChoice, with a stand-in
// "zenity" on PATH that answers as the real one does (0 chosen, 1 cancelled).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/folder_choice.h"
#include "tests/support/temp_dir.h"

namespace pel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Replaces PATH for the test's lifetime; the dialog finds "zenity" through it.
class PathOverride {
public:
    explicit PathOverride(const std::string& path) {
        if (const char* old = std::getenv("PATH")) saved_ = old;
        setenv("PATH", path.c_str(), 1);
    }
    ~PathOverride() { setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

// Waits until every dialog has answered and released its share.
bool answered(const std::shared_ptr<FolderChoice>& choice) {
    for (int i = 0; i < 1000 && choice.use_count() > 1; ++i) std::this_thread::sleep_for(10ms);
    return choice.use_count() == 1;
}

TEST(WindowFolderDialog, AnswersLandInTheSharedChoice) {
    struct Case {
        const char* name;
        const char* script;  // body of the stand-in zenity, or nullptr for none on PATH
        const char* chosen;
        const char* error;
    };
    const Case cases[] = {
        {"folder chosen", "printf '%s\\n' '/home/joueur/Jeux Pellmora'; exit 0",
         "/home/joueur/Jeux Pellmora", ""},
        {"cancelled", "exit 1", "", ""},
        {"dialog broken", "exit 255", "", folderDialogError},
        {"no display",
         "echo '(zenity:7): Gtk-WARNING **: 10:12:25.715: cannot open display: :9' >&2; exit 1",
         "", folderDialogError},
        {"no zenity", nullptr, "", folderDialogError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir bin;
        if (c.script) {
            writeFile(bin / "zenity",
                      std::string("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"${0%/*}/arguments\"\n") +
                          c.script + "\n");
            fs::permissions(bin / "zenity", fs::perms::owner_all);
        }
        // Only the stand-in: the real zenity must not answer instead.
        PathOverride path(bin.path().string());
        auto choice = std::make_shared<FolderChoice>();
        openFolderDialog(choice, "/srv/jeux");
        ASSERT_TRUE(answered(choice));
        // The count of shares orders nothing; the mutex orders the callback's writes
        // before these reads, as it does for the frame loop.
        std::unique_lock lock(choice->choiceMutex);
        EXPECT_EQ(choice->chosen, c.chosen);
        EXPECT_EQ(choice->dialogError, c.error);
        lock.unlock();
        if (c.script) {
            EXPECT_EQ(readFile(bin / "arguments"),
                      "--file-selection\n--directory\n--filename=/srv/jeux/\n");
        }
    }
}

TEST(WindowFolderDialog, AnAnswerOutlivesTheWindowsShare) {
    TempDir bin;
    writeFile(bin / "zenity", "#!/bin/sh\n/bin/sleep 0.3\necho /late/answer\n");
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    PathOverride path(bin.path().string());
    auto choice = std::make_shared<FolderChoice>();
    std::weak_ptr<FolderChoice> watch = choice;
    openFolderDialog(choice, "/srv");
    choice.reset();  // the window closed first
    EXPECT_FALSE(watch.expired());
    for (int i = 0; i < 1000 && !watch.expired(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace pel::test
