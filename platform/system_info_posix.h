// The parts of the POSIX system information that read text, exposed so that they
// can be fed other sources than the running machine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pel::platform {

// "Linux 6.1 (0)" from the uname name "Linux" and release "6.1.0-18-amd64"; the
// build number is the release's third number (0 when it has none). Empty when the
// release does not start with "<major>.<minor>".
std::string operatingSystemText(const std::string& sysname, const std::string& release);

// Adapters found under a DRM class folder ("card<N>/device/vendor" and "device"),
// named from a pci.ids database, else "PCI vvvv:dddd".
std::vector<std::string> displayAdaptersIn(const std::filesystem::path& drmClass,
                                           const std::filesystem::path& pciIds);

}  // namespace pel::platform
