// The bootstrap's payload index reader on arbitrary bytes: it returns a launcher
// release whose every file has a resource number to look up, or throws a standard
// exception; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "bootstrap/payload_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const pel::PayloadIndex payload =
            pel::readPayloadIndex(std::string(reinterpret_cast<const char*>(data), size));
        for (const nlohmann::json& entry : payload.manifest.at("files"))
            pel::resourceNumber(payload, entry.at("path").get<std::string>());
    } catch (const std::exception&) {
    }
    return 0;
}
