/*
 * Builds the machine profile object. processorBrand assembles the CPUID brand text through a query
 * function. machineProfile gathers the operating system, processor, core count, memory and
 * adapters from SDL and the platform layer, and profileOf turns those facts into JSON.
 */
#include "telemetry/machine_profile.h"

#include <array>
#include <cstring>
#include <set>

#include <SDL.h>

#include "telemetry/telemetry.h"

namespace pel::telemetry {

namespace {

constexpr std::uint32_t highestExtendedLeaf = 0x80000000u;
constexpr std::uint32_t firstBrandLeaf = 0x80000002u;
constexpr std::uint32_t lastBrandLeaf = 0x80000004u;

void storeLittleEndian(std::uint32_t value, unsigned char* out) {
    // Lowest byte first: 0x04030201 is stored as 01 02 03 04, the order the brand characters sit
    // in each register.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string trim(std::string text) {
    // Text made only of these characters comes back empty.
    std::size_t end = text.size();
    while (end > 0 && isTrimmed(text[end - 1])) --end;
    std::size_t start = 0;
    while (start < end && isTrimmed(text[start])) ++start;
    return text.substr(start, end - start);
}

std::string processorBrand(const CpuidQuery& cpuid) {
    // Leaf 0x80000000 reports the highest extended leaf in eax. The all-zero answer on a processor
    // without CPUID gives "Unknown".
    if (cpuid(highestExtendedLeaf).eax < lastBrandLeaf) return "Unknown";
    std::array<unsigned char, 48> brand{};
    for (std::uint32_t leaf = firstBrandLeaf; leaf <= lastBrandLeaf; ++leaf) {
        // A leaf that is not offered leaves its 16 bytes zero.
        if (cpuid(highestExtendedLeaf).eax < leaf) continue;
        const platform::CpuidRegisters r = cpuid(leaf);
        // Each leaf fills 16 bytes, so leaf 0x80000003 writes bytes 16 to 31.
        unsigned char* out = brand.data() + 16 * (leaf - firstBrandLeaf);
        storeLittleEndian(r.eax, out);
        storeLittleEndian(r.ebx, out + 4);
        storeLittleEndian(r.ecx, out + 8);
        storeLittleEndian(r.edx, out + 12);
    }
    const auto* text = reinterpret_cast<const char*>(brand.data());
    // strnlen stops at the first NUL or after 48 bytes, so a brand with no terminator stays
    // bounded. trim then drops the padding spaces.
    return trim(std::string(text, strnlen(text, brand.size())));
}

nlohmann::json profileOf(const MachineFacts& facts) {
    // The set drops duplicate adapter names and sorts them.
    const std::set<std::string> gpus(facts.adapters.begin(), facts.adapters.end());
    return nlohmann::json{
        {"schema", 1},
        {"os", facts.os},
        {"architecture", "x86_64"},
        {"cpu", facts.cpu},
        {"logicalCores", facts.logicalCores},
        {"ramMiB", facts.ramMiB},
        {"gpus", nlohmann::json(std::vector<std::string>(gpus.begin(), gpus.end()))},
    };
}

nlohmann::json machineProfile() {
    MachineFacts facts;
    facts.cpu = processorBrand(platform::cpuid);
    facts.os = SDL_GetPlatform();
    if (std::string version = platform::operatingSystemVersion(); !version.empty())
        facts.os = std::move(version);
    facts.logicalCores = static_cast<std::int32_t>(SDL_GetCPUCount());
    facts.ramMiB = static_cast<std::int32_t>(SDL_GetSystemRAM());
    facts.adapters = platform::displayAdapters();
    return profileOf(facts);
}

}  // namespace pel::telemetry
