// Turns a finished launcher release into the bootstrap's embedded payload: the
// payload index (resource 1) and an assembly file that links the index and every
// release file into the bootstrap as read-only data, with a table of their numbers.
//
//   payload --release DIR --manifest FILE --index OUT.json --assembly OUT.s
//
// File resources are numbered from 1000 in the order of the manifest's "files",
// which the release manifest keeps sorted by path; each entry gets a resource of its
// own, even when two entries have the same contents.
#include <exception>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "updates/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr int indexResource = 1;
constexpr int firstFileResource = 1000;

struct Request {
    fs::path release;
    fs::path manifest;
    fs::path index;
    fs::path assembly;
};

Request parse(int argc, char** argv) {
    Request request;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--release") request.release = argv[i + 1];
        else if (option == "--manifest") request.manifest = argv[i + 1];
        else if (option == "--index") request.index = argv[i + 1];
        else if (option == "--assembly") request.assembly = argv[i + 1];
        else throw std::runtime_error("unknown option " + option);
    }
    if (argc % 2 == 0 || request.release.empty() || request.manifest.empty() ||
        request.index.empty() || request.assembly.empty())
        throw std::runtime_error(
            "usage: payload --release DIR --manifest FILE --index OUT.json --assembly OUT.s");
    return request;
}

json readJson(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return json::parse(in);
}

// A bootstrap whose file does not match its entry would refuse to install at the
// player's; better to stop the build. The numbering follows the byte order of the
// paths, so a list in any other order is refused too.
void checkFiles(const json& manifest, const fs::path& release) {
    std::string previous;
    for (const json& entry : manifest.at("files")) {
        const std::string path = entry.at("path").get<std::string>();
        if (!previous.empty() && !(previous < path))
            throw std::runtime_error("files are not sorted by path: " + path);
        previous = path;
        const fs::path file = release / path;
        if (fs::file_size(file) != entry.at("size").get<std::uint64_t>() ||
            pel::updates::sha256(file) != entry.at("sha256").get<std::string>())
            throw std::runtime_error("file does not match the manifest: " + file.string());
    }
}

// The object's members with `first` leading in that order, then any other member.
ordered_json inOrder(const json& object, std::initializer_list<const char*> first) {
    ordered_json ordered = ordered_json::object();
    for (const char* key : first)
        if (object.contains(key)) ordered[key] = object[key];
    for (const auto& [key, value] : object.items())
        if (!ordered.contains(key)) ordered[key] = value;
    return ordered;
}

// The manifest whole, its keys in the order in which a reader expects to see them.
ordered_json orderedManifest(const json& manifest) {
    ordered_json ordered = inOrder(manifest, {"format", "platform", "commit", "files", "component",
                                              "revision", "published"});
    ordered_json files = ordered_json::array();
    for (const json& entry : manifest.at("files"))
        files.push_back(inOrder(entry, {"path", "sha256", "size", "executable"}));
    ordered["files"] = std::move(files);
    return ordered;
}

std::string indexText(const json& manifest) {
    ordered_json resources = ordered_json::object();
    int number = firstFileResource;
    for (const json& entry : manifest.at("files"))
        resources[entry.at("path").get<std::string>()] = number++;
    ordered_json index = ordered_json::object();
    index["manifest"] = orderedManifest(manifest);
    index["resources"] = std::move(resources);
    return index.dump(2) + "\n";
}

std::string assemblerString(const fs::path& path) {
    std::string quoted = "\"";
    for (const char character : path.string()) {
        if (character == '"' || character == '\\') quoted += '\\';
        quoted += character;
    }
    return quoted + "\"";
}

// One .incbin per resource, then the table that the bootstrap's `resource` searches:
// rows of (number, first byte, one past the last byte).
std::string assemblyText(const fs::path& index, const json& manifest, const fs::path& release) {
    std::string data = "\t.section .rodata.pel_payload,\"a\",@progbits\n";
    std::string table = "\t.section .data.rel.ro.pel_payload,\"aw\",@progbits\n"
                        "\t.balign 8\n"
                        "\t.globl pel_embedded_resources\n"
                        "\t.type pel_embedded_resources, @object\n"
                        "pel_embedded_resources:\n";
    auto add = [&](int number, const fs::path& file) {
        const std::string label = "pel_resource_" + std::to_string(number);
        data += "\t.balign 16\n" + label + ":\n\t.incbin " + assemblerString(file) + "\n" +
                label + "_end:\n";
        table += "\t.quad " + std::to_string(number) + ", " + label + ", " + label + "_end\n";
    };
    add(indexResource, index);
    int number = firstFileResource;
    for (const json& entry : manifest.at("files"))
        add(number++, release / entry.at("path").get<std::string>());
    const int count = 1 + static_cast<int>(manifest.at("files").size());
    return data + table +
           "\t.section .rodata.pel_payload\n"
           "\t.balign 8\n"
           "\t.globl pel_embedded_resource_count\n"
           "\t.type pel_embedded_resource_count, @object\n"
           "pel_embedded_resource_count:\n"
           "\t.quad " + std::to_string(count) + "\n"
           "\t.section .note.GNU-stack,\"\",@progbits\n";
}

void writeText(const fs::path& file, const std::string& text) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Request request = parse(argc, argv);
        const json manifest = readJson(request.manifest);
        pel::updates::validateManifest(manifest, pel::updates::Component::launcher);
        checkFiles(manifest, request.release);
        writeText(request.index, indexText(manifest));
        writeText(request.assembly,
                  assemblyText(fs::absolute(request.index), manifest, fs::absolute(request.release)));
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "payload: " << error.what() << '\n';
        return 1;
    }
}
