#include "bootstrap/resource.h"

#include <cstdint>
#include <stdexcept>

namespace {

// One row of the table that the build's generated assembly file lays out: the
// resource's number and the first and one-past-last byte of its data.
struct EmbeddedResource {
    std::uint64_t number;
    const char* begin;
    const char* end;
};

}  // namespace

extern "C" {
extern const EmbeddedResource pel_embedded_resources[];
extern const std::uint64_t pel_embedded_resource_count;
}

namespace pel {

std::string resource(int number) {
    const auto identifier = static_cast<std::uint64_t>(static_cast<std::uint16_t>(number));
    for (std::uint64_t i = 0; i < pel_embedded_resource_count; ++i) {
        const EmbeddedResource& entry = pel_embedded_resources[i];
        if (entry.number == identifier) return std::string(entry.begin, entry.end);
    }
    throw std::runtime_error("Ressource intégrée absente.");
}

}  // namespace pel
