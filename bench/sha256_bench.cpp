// SHA-256 throughput on a 256 MiB file. With "--hash <file>" the program prints that
// file's digest and exits, so an outside timer can compare it with other tools.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "updates/updater.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t fileBytes = 256u << 20;

// A private folder holding the measured file, removed at the end of the run.
class Sample {
public:
    Sample() {
        std::string pattern = (fs::temp_directory_path() / "pellmora-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
        folder_ = pattern;
        std::ofstream out(file(), std::ios::binary);
        std::vector<char> block(1u << 20);
        std::uint32_t state = 2463534242u;
        for (std::size_t written = 0; written < fileBytes; written += block.size()) {
            for (char& byte : block) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                byte = static_cast<char>(state);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        if (!out) throw std::runtime_error("cannot write the sample file");
    }
    ~Sample() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path file() const { return folder_ / "sample.bin"; }

private:
    fs::path folder_;
};

void hashFile(benchmark::State& state, const fs::path& file) {
    for (auto _ : state) benchmark::DoNotOptimize(pel::updates::sha256(file));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--hash") {
        std::puts(pel::updates::sha256(argv[2]).c_str());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    const Sample sample;
    benchmark::RegisterBenchmark("sha256File256MiB", hashFile, sample.file())
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
