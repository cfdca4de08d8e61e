// publish: turns a folder of release files into an update server tree.
//
//   publish --source DIR --tree DIR --component game|launcher
//           [--revision HEX64] [--commit HEX40]
//           [--executable PATH]... [--capability NAME]...
//
// Every file under DIR becomes an object "<tree>/objects/<sha256>" (an object that is
// already there is kept), then the release manifest is checked with the client's own
// rules and written as "<tree>/current/windows-x64.json" (game) or
// "<tree>/current/launcher-windows-x64.json" (launcher), replacing the release that
// the server offered before. The manifest is also printed on standard output.
//
// Without --revision the revision is the SHA-256 of the component and of the sorted
// list of paths, sizes, hashes and executable flags, so the same files give the same
// revision; without --commit the commit is the first 40 characters of the SHA-256 of
// "commit " followed by the revision.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "updates/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char* const usage =
    "usage: publish --source DIR --tree DIR --component game|launcher [--revision HEX64] "
    "[--commit HEX40] [--executable PATH]... [--capability NAME]...";

struct Arguments {
    fs::path source;
    fs::path tree;
    std::string component;
    std::string revision;
    std::string commit;
    std::set<std::string> executables;
    std::vector<std::string> capabilities;
};

struct Entry {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
};

Arguments parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) throw std::runtime_error(usage);
        std::string value = argv[++i];
        if (option == "--source") arguments.source = value;
        else if (option == "--tree") arguments.tree = value;
        else if (option == "--component") arguments.component = value;
        else if (option == "--revision") arguments.revision = value;
        else if (option == "--commit") arguments.commit = value;
        else if (option == "--executable") arguments.executables.insert(value);
        else if (option == "--capability") arguments.capabilities.push_back(value);
        else throw std::runtime_error(usage);
    }
    if (arguments.source.empty() || arguments.tree.empty() ||
        (arguments.component != "game" && arguments.component != "launcher"))
        throw std::runtime_error(usage);
    return arguments;
}

// Copies one release file into the object store under its hash. The copy itself is
// hashed, so the manifest always describes the bytes that the server will send.
Entry store(const fs::path& file, const std::string& path, const fs::path& objects) {
    const fs::path incoming = objects / ".incoming";
    fs::copy_file(file, incoming, fs::copy_options::overwrite_existing);
    Entry entry{path, fs::file_size(incoming), pel::updates::sha256(incoming)};
    const fs::path object = objects / entry.sha256;
    if (fs::exists(object)) fs::remove(incoming);
    else pel::platform::replaceFile(incoming, object);
    return entry;
}

std::vector<Entry> storeAll(const fs::path& source, const fs::path& objects) {
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& item : fs::recursive_directory_iterator(source)) {
        if (item.is_symlink())
            throw std::runtime_error("symbolic links cannot be published: " + item.path().string());
        if (item.is_directory()) continue;
        if (!item.is_regular_file())
            throw std::runtime_error("not a regular file: " + item.path().string());
        files.emplace_back(item.path().lexically_relative(source).generic_string(), item.path());
    }
    // Byte order of the paths, the order the manifest lists them in.
    std::sort(files.begin(), files.end());
    std::vector<Entry> entries;
    for (const auto& [path, file] : files) entries.push_back(store(file, path, objects));
    return entries;
}

json manifestFor(const Arguments& arguments, const std::vector<Entry>& entries) {
    json files = json::array();
    std::string listing = arguments.component + "\n";
    for (const auto& entry : entries) {
        json file = {{"path", entry.path}, {"size", entry.size}, {"sha256", entry.sha256}};
        const bool executable = arguments.executables.count(entry.path) > 0;
        if (executable) file["executable"] = true;
        files.push_back(file);
        listing += entry.path + "\t" + std::to_string(entry.size) + "\t" + entry.sha256 +
                   (executable ? "\tx\n" : "\n");
    }
    for (const auto& path : arguments.executables)
        if (std::none_of(entries.begin(), entries.end(),
                         [&](const Entry& entry) { return entry.path == path; }))
            throw std::runtime_error("--executable names no published file: " + path);

    const std::string revision =
        arguments.revision.empty() ? pel::updates::sha256Text(listing) : arguments.revision;
    const std::string commit = arguments.commit.empty()
                                   ? pel::updates::sha256Text("commit " + revision).substr(0, 40)
                                   : arguments.commit;
    json manifest = {{"format", 1},
                     {"platform", pel::updates::platform},
                     {"revision", revision},
                     {"commit", commit},
                     {"component", arguments.component},
                     {"files", files}};
    if (!arguments.capabilities.empty()) manifest["capabilities"] = arguments.capabilities;
    return manifest;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Arguments arguments = parse(argc, argv);
        if (!fs::is_directory(arguments.source))
            throw std::runtime_error("not a folder: " + arguments.source.string());
        const fs::path objects = arguments.tree / "objects";
        const fs::path current = arguments.tree / "current";
        fs::create_directories(objects);
        fs::create_directories(current);

        const json manifest = manifestFor(arguments, storeAll(arguments.source, objects));
        const auto component = arguments.component == "launcher" ? pel::updates::Component::launcher
                                                                 : pel::updates::Component::game;
        pel::updates::validateManifest(manifest, component);
        const std::string name = std::string(arguments.component == "launcher" ? "launcher-" : "") +
                                 pel::updates::platform + ".json";
        pel::updates::atomicJson(current / name, manifest);
        std::cout << manifest.dump(2) << "\n";
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "publish: " << failure.what() << "\n";
        return 1;
    }
}
