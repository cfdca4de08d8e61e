// Writes "started" beside its own executable: its working directory, then every
// argument after its name, each followed by a NUL byte. Then "--sleep-ms N" among
// its arguments makes it sleep N ms and "--exit-code N" sets its exit code; last it
// writes an empty "finished" beside itself. Files appear whole (temporary name, then
// rename).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

void writeWhole(const fs::path& file, const std::string& bytes) {
    fs::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    fs::rename(temporary, file);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    std::string record = fs::current_path().native() + '\0';
    int exitCode = 0;
    int sleepMs = 0;
    for (int i = 1; i < argc; ++i) {
        record += argv[i];
        record += '\0';
        const std::string argument = argv[i];
        if (i + 1 < argc && argument == "--exit-code") exitCode = std::stoi(argv[i + 1]);
        if (i + 1 < argc && argument == "--sleep-ms") sleepMs = std::stoi(argv[i + 1]);
    }
    writeWhole(folder / "started", record);
    std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    writeWhole(folder / "finished", "");
    return exitCode;
}
