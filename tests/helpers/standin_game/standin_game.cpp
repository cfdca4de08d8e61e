// A stand-in for the game, started by tests exactly as the launcher starts the real one.
//
// - Writes "launch.json" in its working directory: {"arguments": [argv...],
//   "workingDirectory": "<cwd>"}, so a test sees what the game received and where.
// - Given "--performance-report PATH", writes {"schema":1,"samples":[...]} there.
// - Exits with the number in "exit-code.txt" beside its own executable (0 without it).
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

json performanceReport() {
    json samples = json::array();
    for (int frame = 0; frame < 8; ++frame)
        samples.push_back({{"frame", frame}, {"milliseconds", 16.0 + frame % 3}});
    return {{"schema", 1}, {"samples", samples}};
}

int exitCode() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return 0;
    std::ifstream in(self.parent_path() / "exit-code.txt");
    int code = 0;
    if (in >> code) return code;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    const json launch = {{"arguments", arguments},
                         {"workingDirectory", fs::current_path().string()}};
    writeText("launch.json", launch.dump(2) + "\n");

    for (std::size_t i = 1; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "--performance-report")
            writeText(arguments[i + 1], performanceReport().dump() + "\n");
    return exitCode();
}
