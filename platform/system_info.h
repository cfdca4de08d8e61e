// What the machine profile needs to know about the system: processor registers,
// operating-system version and display adapters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pel::platform {

struct CpuidRegisters {
    std::uint32_t eax = 0;
    std::uint32_t ebx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
};

// The processor's answer to CPUID `leaf` (sub-leaf 0); all zero on a processor
// without the instruction.
CpuidRegisters cpuid(std::uint32_t leaf);

// The system's name and version as "<name> <major>.<minor> (<build>)", or an empty
// text when the version cannot be read.
std::string operatingSystemVersion();

// Descriptions of the display adapters, in the order the system lists them; an
// adapter seen twice is listed twice.
std::vector<std::string> displayAdapters();

}  // namespace pel::platform
