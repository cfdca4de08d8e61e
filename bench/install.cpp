// One game install through the update client, for bench/install.sh.
//
//   bench_install --state DIR --url URL [--manifest FILE] [--stop-after BYTES]
//
// Installs the game release named by FILE (else the server's current one) into the
// state directory DIR and prints {"seconds": …}. With --stop-after, the install is
// cancelled once the progress has passed BYTES, as a player's pause would, and the
// program prints {"stopped": true, "onDisk": …} with the bytes left in the store.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "updates/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::uint64_t bytesInStore(const fs::path& objects) {
    std::uint64_t total = 0;
    for (const auto& entry : fs::directory_iterator(objects))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path state;
    std::string url;
    fs::path manifestFile;
    std::optional<std::uint64_t> stopAfter;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--state") state = value;
        else if (option == "--url") url = value;
        else if (option == "--manifest") manifestFile = value;
        else if (option == "--stop-after") stopAfter = std::stoull(value);
    }
    if (state.empty() || url.empty()) {
        std::cerr << "usage: bench_install --state DIR --url URL [--manifest FILE] [--stop-after BYTES]\n";
        return 2;
    }
    try {
        pel::updates::Client client(fs::absolute(state), url, true);
        const json manifest =
            manifestFile.empty() ? client.check() : json::parse(std::ifstream(manifestFile, std::ios::binary));
        std::atomic<bool> cancel{false};
        pel::updates::ProgressCallback progress;
        if (stopAfter)
            progress = [&](const pel::updates::Progress& report) {
                if (report.done >= *stopAfter) cancel = true;
            };
        const auto start = std::chrono::steady_clock::now();
        try {
            client.install(manifest, progress, cancel);
        } catch (const std::exception&) {
            if (!cancel) throw;
            std::cout << json{{"stopped", true}, {"onDisk", bytesInStore(client.installationRoot() / "objects")}}
                      << "\n";
            return 0;
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::cout << json{{"seconds", elapsed.count()}} << "\n";
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "bench_install: " << failure.what() << "\n";
        return 1;
    }
}
