// The pieces of the machine profile, apart from the machine they usually read, so
// that any processor's answers and any adapter list can be fed to them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/system_info.h"

namespace pel::telemetry {

// Strips leading and trailing space, tab, line feed and carriage return; no other byte.
std::string trim(std::string text);

using CpuidQuery = std::function<platform::CpuidRegisters(std::uint32_t leaf)>;

// The processor's brand text from the extended CPUID leaves, "Unknown" when the
// processor does not offer all three of them.
std::string processorBrand(const CpuidQuery& cpuid);

struct MachineFacts {
    std::string os;
    std::string cpu;
    std::int32_t logicalCores = 0;
    std::int32_t ramMiB = 0;
    std::vector<std::string> adapters;
};

// The profile object: the seven keys, adapters each once in ascending byte order.
nlohmann::json profileOf(const MachineFacts& facts);

}  // namespace pel::telemetry
