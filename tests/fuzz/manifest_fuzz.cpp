// Release manifest rules on arbitrary bytes: any input either passes or throws a
// standard exception; nothing else may happen (crash, leak, undefined behaviour).
#include <cstddef>
#include <cstdint>
#include <exception>

#include <nlohmann/json.hpp>

#include "updates/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nlohmann::json manifest = nlohmann::json::parse(data, data + size, nullptr, false);
    if (manifest.is_discarded()) return 0;
    for (const auto component : {pel::updates::Component::game, pel::updates::Component::launcher}) {
        try {
            pel::updates::validateManifest(manifest, component);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
