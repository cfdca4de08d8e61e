/*
 * Parses the embedded index text, validates its "manifest" as a launcher release, and looks up a
 * file's resource number only when asked.
 */
#include "bootstrap/payload_index.h"

#include "updates/updater.h"

namespace pel {

PayloadIndex readPayloadIndex(const std::string& text) {
    PayloadIndex payload;
    payload.index = nlohmann::json::parse(text);
    payload.manifest = payload.index.at("manifest");
    updates::validateManifest(payload.manifest, updates::Component::launcher);
    return payload;
}

int resourceNumber(const PayloadIndex& payload, const std::string& path) {
    return payload.index.at("resources").at(path).get<int>();
}

}  // namespace pel
