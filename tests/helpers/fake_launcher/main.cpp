// Writes its whole argument list (argv[0] included, each argument followed by a NUL
// byte) to a new file in "calls/" beside its own executable, then exits with 0.
// The file appears whole: it is written under a temporary name and renamed.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path calls = fs::read_symlink("/proc/self/exe", error).parent_path() / "calls";
    fs::create_directories(calls, error);
    const std::string name =
        std::to_string(getpid()) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const fs::path temporary = calls / (name + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary);
        for (int i = 0; i < argc; ++i) out << argv[i] << '\0';
        if (!out.flush()) return 1;
    }
    fs::rename(temporary, calls / (name + ".args"), error);
    return error ? 1 : 0;
}
