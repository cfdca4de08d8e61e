// Writes "started" beside its own executable: its working directory, then every
// argument after its name, each followed by a NUL byte; then exits with 0. The file
// appears whole: it is written under a temporary name and renamed.
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path temporary = folder / "started.tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << fs::current_path().native() << '\0';
        for (int i = 1; i < argc; ++i) out << argv[i] << '\0';
        if (!out.flush()) return 1;
    }
    fs::rename(temporary, folder / "started");
    return 0;
}
