/*
 * Collects the machine facts on a POSIX system. cpuid asks the processor directly on x86 builds
 * and returns zeros elsewhere, and operatingSystemVersion passes uname's name and release to
 * operatingSystemText. displayAdapters walks the DRM class folder, reads each card's PCI vendor
 * and device ids from sysfs, and names them from the pci.ids database or falls back to the bare
 * ids.
 */
#include "platform/system_info.h"
#include "platform/system_info_posix.h"

#include <sys/utsname.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>

namespace pel::platform {

namespace {

struct PciId {
    unsigned vendor;
    unsigned device;
};

// Reads a leading unsigned decimal number at `pos`, moving past it.
std::optional<unsigned long long> number(const std::string& text, std::size_t& pos) {
    // When no digit stands at pos (pos at the end included) or the value overflows unsigned long
    // long, from_chars fails and pos is left unchanged.
    unsigned long long value = 0;
    const char* first = text.data() + pos;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end == first) return std::nullopt;
    pos += static_cast<std::size_t>(end - first);
    return value;
}

// Empty text does not count as digits, so a bare "card" entry is skipped.
bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isdigit(c) != 0;
    });
}

// A sysfs id file holds "0x10de" and a line feed.
std::optional<unsigned> readHexId(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    // Only the first whitespace-separated word is read, so the trailing line feed drops out, and
    // at least one digit must follow the 0x or 0X prefix.
    if (!(in >> text) || text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
    // The digits must reach the end of the word, so "0x10dez" fails, and values above 0xffff are
    // refused so that hex4 renders them without loss.
    if (error != std::errc() || end != text.data() + text.size() || value > 0xffff)
        return std::nullopt;
    return value;
}

std::string hex4(unsigned value) {
    char text[8];
    // Zero-padded to four lower-case digits, the form the compares in pciName need: 0x1b becomes
    // "001b". Four digits and the terminator fit in eight bytes.
    std::snprintf(text, sizeof text, "%04x", value & 0xffffu);
    return text;
}

std::string withoutTrailingSpace(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// The name after an id in a pci.ids line ("10de  NVIDIA Corporation").
std::string nameAfter(const std::string& line, std::size_t idEnd) {
    std::size_t start = idEnd;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    return withoutTrailingSpace(line.substr(start));
}

// "Vendor Device" from the database; vendors come first and are grouped, each followed
// by its devices on lines indented by one tab.
std::optional<std::string> pciName(const std::filesystem::path& pciIds, PciId id) {
    std::ifstream in(pciIds);
    if (!in) return std::nullopt;
    const std::string vendorHex = hex4(id.vendor);
    const std::string deviceHex = hex4(id.device);
    std::optional<std::string> vendorName;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("C ", 0) == 0) break;  // device classes follow the vendors
        if (line[0] != '\t') {
            if (vendorName) break;  // the vendor's devices are over
            // The size check keeps line[4] in range. A vendor line is the four-digit id and then a
            // space, such as "abcd  Name" for vendor 0xabcd.
            if (line.size() > 4 && line.compare(0, 4, vendorHex) == 0 && line[4] == ' ')
                vendorName = nameAfter(line, 4);
            continue;
        }
        // Device lines have exactly one leading tab, and lines with two tabs are passed over. A
        // device the found vendor does not list gives nullopt once the next vendor line is
        // reached.
        if (vendorName && line.size() > 5 && line[1] != '\t' &&
            line.compare(1, 4, deviceHex) == 0 && line[5] == ' ')
            return *vendorName + " " + nameAfter(line, 5);
    }
    return std::nullopt;
}

}  // namespace

CpuidRegisters cpuid(std::uint32_t leaf) {
    CpuidRegisters r;
#if defined(__x86_64__) || defined(__i386__)
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
#else
    (void)leaf;
#endif
    return r;
}

// "5.15.90-generic" gives major 5, minor 15 and build 90, so the result is "Linux 5.15 (90)". Both
// "6.1" and "6.1.x" give build 0, because a missing or unreadable third number counts as zero. "6"
// and "6." return empty.
std::string operatingSystemText(const std::string& sysname, const std::string& release) {
    std::size_t pos = 0;
    const auto major = number(release, pos);
    if (!major || pos >= release.size() || release[pos] != '.') return {};
    ++pos;
    const auto minor = number(release, pos);
    if (!minor) return {};
    unsigned long long build = 0;
    if (pos < release.size() && release[pos] == '.') {
        ++pos;
        build = number(release, pos).value_or(0);
    }
    return sysname + " " + std::to_string(*major) + "." + std::to_string(*minor) + " (" +
           std::to_string(build) + ")";
}

std::string operatingSystemVersion() {
    utsname names{};
    // A failing uname gives empty text, which machineProfile replaces with SDL's platform name.
    if (uname(&names) != 0) return {};
    return operatingSystemText(names.sysname, names.release);
}

std::vector<std::string> displayAdaptersIn(const std::filesystem::path& drmClass,
                                           const std::filesystem::path& pciIds) {
    std::vector<std::string> adapters;
    std::error_code error;
    // The error_code overloads keep a missing folder, or a failure while stepping, from throwing;
    // the list found so far is returned. Entries come in directory iteration order, and no
    // duplicates are removed here.
    std::filesystem::directory_iterator it(drmClass, error);
    if (error) return adapters;
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // "card0" is an adapter; "card0-HDMI-A-1" is one of its outputs, "renderD128"
        // another node of the same adapter.
        const std::string name = it->path().filename().string();
        if (name.rfind("card", 0) != 0 || !allDigits(name.substr(4))) continue;
        const auto device = it->path() / "device";
        const auto vendorId = readHexId(device / "vendor");
        const auto deviceId = readHexId(device / "device");
        if (!vendorId || !deviceId) continue;  // not a PCI adapter
        const PciId id{*vendorId, *deviceId};
        // The database is reopened and scanned from the top for each adapter. An adapter it does
        // not name reads like "PCI abcd:0123".
        adapters.push_back(pciName(pciIds, id).value_or("PCI " + hex4(id.vendor) + ":" +
                                                         hex4(id.device)));
    }
    return adapters;
}

std::vector<std::string> displayAdapters() {
    return displayAdaptersIn("/sys/class/drm", "/usr/share/misc/pci.ids");
}

}  // namespace pel::platform
