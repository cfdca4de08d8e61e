// Assembles a launcher release: copies its files into one folder and writes the
// release manifest beside it.
//
//   launcher_release --output DIR --manifest FILE --commit-file FILE
//                    --executable NAME --file NAME=SOURCE [--file NAME=SOURCE ...]
//
// NAME is the file's path inside the release ("/" between parts); SOURCE is copied
// with symbolic links followed, so a system library arrives as the file itself.
// The revision is the SHA-256 of the file list, so the same files always make the
// same revision; "commit" is the first line of the commit file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "updates/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct ReleaseFile {
    std::string path;
    fs::path source;
};

struct Request {
    fs::path output;
    fs::path manifest;
    fs::path commitFile;
    std::string executable;
    std::vector<ReleaseFile> files;
};

Request parse(int argc, char** argv) {
    Request request;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) throw std::runtime_error("missing value after " + option);
        const std::string value = argv[++i];
        if (option == "--output") {
            request.output = value;
        } else if (option == "--manifest") {
            request.manifest = value;
        } else if (option == "--commit-file") {
            request.commitFile = value;
        } else if (option == "--executable") {
            request.executable = value;
        } else if (option == "--file") {
            const std::size_t equals = value.find('=');
            if (equals == std::string::npos) throw std::runtime_error("--file needs NAME=SOURCE");
            request.files.push_back({value.substr(0, equals), value.substr(equals + 1)});
        } else {
            throw std::runtime_error("unknown option " + option);
        }
    }
    if (request.output.empty() || request.manifest.empty() || request.commitFile.empty() ||
        request.executable.empty() || request.files.empty())
        throw std::runtime_error(
            "usage: launcher_release --output DIR --manifest FILE --commit-file FILE "
            "--executable NAME --file NAME=SOURCE...");
    return request;
}

std::string commit(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line)) throw std::runtime_error("cannot read " + file.string());
    return line;
}

// ISO 8601 in UTC with microseconds and an explicit offset.
std::string publishedNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            now.time_since_epoch()).count() % 1000000;
    const std::tm utc = *std::gmtime(&seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld+00:00",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec, static_cast<long long>(micros));
    return text;
}

json assemble(const Request& request) {
    // Stale files of an earlier release must not linger beside the new ones.
    fs::remove_all(request.output);
    fs::create_directories(request.output);

    std::vector<ReleaseFile> files = request.files;
    std::sort(files.begin(), files.end(),
              [](const ReleaseFile& a, const ReleaseFile& b) { return a.path < b.path; });
    json entries = json::array();
    for (const ReleaseFile& file : files) {
        const fs::path target = request.output / file.path;
        fs::create_directories(target.parent_path());
        fs::copy_file(file.source, target, fs::copy_options::overwrite_existing);
        entries.push_back({{"path", file.path},
                           {"sha256", pel::updates::sha256(target)},
                           {"size", fs::file_size(target)},
                           {"executable", file.path == request.executable}});
    }
    return {{"format", 1},
            {"platform", pel::updates::platform},
            {"commit", commit(request.commitFile)},
            {"files", entries},
            {"component", "launcher"},
            {"revision", pel::updates::sha256Text(entries.dump())},
            {"published", publishedNow()}};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Request request = parse(argc, argv);
        const json manifest = assemble(request);
        pel::updates::validateManifest(manifest, pel::updates::Component::launcher);
        pel::updates::atomicJson(request.manifest, manifest);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "launcher_release: " << error.what() << '\n';
        return 1;
    }
}
