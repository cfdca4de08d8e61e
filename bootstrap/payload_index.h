// The payload index (resource 1): the carried launcher release's manifest and, for
// each of its files, the number of the resource that holds the file's bytes.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace pel {

struct PayloadIndex {
    nlohmann::json index;     // the whole parsed index
    nlohmann::json manifest;  // its "manifest", a valid launcher release
};

// Parses the index and validates its manifest as a launcher release; fails with the
// JSON library's error or the manifest rule's message.
PayloadIndex readPayloadIndex(const std::string& text);

// The resource number of one file of the release. Read only when the files are
// needed, so that an intact installed launcher never depends on it.
int resourceNumber(const PayloadIndex& payload, const std::string& path);

}  // namespace pel
