/*
 * Tests the pieces of the machine profile: trim, processorBrand fed by a fake CPUID, profileOf's
 * exact JSON, Linux release parsing and display-adapter naming from a drm folder and a pci.ids
 * file. It ends by comparing the real profile with values this file reads by its own means.
 * FakeProcessor builds the brand registers from a string and logs every leaf asked, so the order
 * of queries can be checked. The DisplayAdapters fixture lays out card folders with vendor and
 * device files beside a pci.ids database in one temporary folder.
 */
#include <cpuid.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "platform/system_info.h"
#include "platform/system_info_posix.h"
#include "telemetry/machine_profile.h"
#include "telemetry/telemetry.h"
#include "tests/support/temp_dir.h"

namespace pel::telemetry {
namespace {

using platform::CpuidRegisters;

TEST(Trim, StripsOnlySpaceTabLineFeedAndCarriageReturn) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"  Intel(R) Core(TM)  \t\r\n", "Intel(R) Core(TM)"},
        {" \t\r\n", ""},
        {"", ""},
        {"a", "a"},
        {std::string("\0x\0", 3), std::string("\0x\0", 3)},
        {"\vx\f", "\vx\f"},
        {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},
        {" mid dle ", "mid dle"},
    };
    // Only space, tab, line feed and carriage return are stripped, and only at the ends. NUL, \v,
    // \f, the UTF-8 no-break space C2 A0 and inner spaces survive.
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << '"' << c.in << '"';
}

// A processor that answers the extended leaves from a 48-byte brand and a highest
// extended leaf, recording which leaves were asked.
struct FakeProcessor {
    std::uint32_t highest;
    // Bytes past 48 are ignored by the copy below.
    std::string brand;  // up to 48 bytes, zero-padded
    std::vector<std::uint32_t> asked;

    CpuidRegisters operator()(std::uint32_t leaf) {
        asked.push_back(leaf);
        CpuidRegisters r;
        // Leaf 0x80000000 answers the highest extended leaf in eax; the other registers keep their
        // default values.
        if (leaf == 0x80000000u) {
            r.eax = highest;
            return r;
        }
        // Leaves outside the brand range, or above `highest`, get the registers unchanged.
        if (leaf < 0x80000002u || leaf > 0x80000004u || leaf > highest) return r;
        unsigned char bytes[48] = {};
        std::memcpy(bytes, brand.data(), std::min<std::size_t>(brand.size(), 48));
        std::uint32_t words[4];
        for (int w = 0; w < 4; ++w) {
            // Leaf L covers bytes 16·(L−0x80000002) to +15, and word w takes four of them
            // little-endian. For example, a brand starting "ABCD" gives leaf 0x80000002 an eax of
            // 0x44434241.
            const unsigned char* p = bytes + 16 * (leaf - 0x80000002u) + 4 * w;
            // The high byte is widened first because shifting a promoted int by 24 can overflow
            // for bytes of 0x80 or more.
            words[w] = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        }
        r.eax = words[0];
        r.ebx = words[1];
        r.ecx = words[2];
        r.edx = words[3];
        return r;
    }
};

TEST(ProcessorBrand, ReadsTheThreeLeavesInLittleEndianOrder) {
    // Forty-eight bytes ending in a space, so no zero ends the text and the result is simply the
    // trimmed whole.
    const std::string full48 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstu ";
    ASSERT_EQ(full48.size(), 48u);
    const struct {
        const char* name;
        std::uint32_t highest;
        std::string brand;
        std::string expected;
    } cases[] = {
        {"leading spaces and trailing zeros", 0x80000004u, "       Intel(R) Xeon(R) CPU",
         "Intel(R) Xeon(R) CPU"},
        {"all 48 bytes without a zero", 0x80000008u, full48, trim(full48)},
        {"only spaces stays empty", 0x80000004u, std::string(48, ' '), ""},
        {"text stops at the first zero", 0x80000004u, std::string("AMD\0Ryzen", 9), "AMD"},
        {"highest leaf 0x80000003", 0x80000003u, "Intel", "Unknown"},
        {"no extended leaves", 0x00000000u, "Intel", "Unknown"},
    };
    for (const auto& c : cases) {
        FakeProcessor processor{c.highest, c.brand, {}};
        // std::ref makes processorBrand call this very object, so its `asked` log can be inspected
        // afterwards.
        EXPECT_EQ(processorBrand(std::ref(processor)), c.expected) << c.name;
    }
}

TEST(ProcessorBrand, AsksTheHighestLeafBeforeEachBrandLeaf) {
    FakeProcessor processor{0x80000004u, "X", {}};
    processorBrand(std::ref(processor));
    // The highest leaf is asked once first, then again before each of the three brand leaves.
    const std::vector<std::uint32_t> expected{0x80000000u, 0x80000000u, 0x80000002u,
                                              0x80000000u, 0x80000003u, 0x80000000u,
                                              0x80000004u};
    EXPECT_EQ(processor.asked, expected);
}

TEST(ProfileOf, HoldsTheSevenKeysWithAdaptersOnceInByteOrder) {
    MachineFacts facts;
    facts.os = "Linux 6.1 (0)";
    facts.cpu = "Some CPU";
    facts.logicalCores = 8;
    facts.ramMiB = 16000;
    // Duplicates and an empty name are included on purpose. The output is unique and in byte
    // order, "" < "AMD Radeon" < "Intel UHD" < "amd lower" < "nvidia b", because upper-case ASCII
    // sorts before lower-case.
    facts.adapters = {"nvidia b", "Intel UHD", "AMD Radeon", "Intel UHD", "", "amd lower"};
    const nlohmann::json profile = profileOf(facts);
    // Keys appear alphabetically because nlohmann::json's default object type is a sorted
    // std::map. architecture and schema are added by profileOf itself.
    const std::string expected =
        R"x({"architecture":"x86_64","cpu":"Some CPU","gpus":["","AMD Radeon","Intel UHD",)x"
        R"x("amd lower","nvidia b"],"logicalCores":8,"os":"Linux 6.1 (0)","ramMiB":16000,)x"
        R"x("schema":1})x";
    EXPECT_EQ(profile.dump(), expected);

    facts.adapters.clear();
    // No adapters give an empty array rather than a missing key or null.
    EXPECT_EQ(profileOf(facts).at("gpus"), nlohmann::json::array());
}

TEST(OperatingSystemText, TakesMajorMinorAndBuildFromTheRelease) {
    const struct {
        const char* release;
        const char* expected;
    } cases[] = {
        {"6.1.0-18-amd64", "Linux 6.1 (0)"},
        {"6.18.44-fc-v1607", "Linux 6.18 (44)"},
        {"5.15.153.1-microsoft-standard-WSL2", "Linux 5.15 (153)"},
        {"007.010.003", "Linux 7.10 (3)"},
        {"6.1", "Linux 6.1 (0)"},
        {"6.1-rc2", "Linux 6.1 (0)"},
        {"6", ""},
        {"six.one", ""},
        {"", ""},
        {"99999999999999999999999.1.0", ""},
    };
    // The build number is the third number, or 0 when it is absent or not numeric, as in
    // "6.1-rc2". Leading zeros vanish, so "007.010.003" gives "Linux 7.10 (3)". Fewer than two
    // numbers, text instead of digits, or a major number too large to parse give "".
    for (const auto& c : cases)
        EXPECT_EQ(platform::operatingSystemText("Linux", c.release), c.expected) << c.release;
}

class DisplayAdapters : public ::testing::Test {
protected:
    void card(const std::string& name, const std::string& vendor, const std::string& device) {
        // An empty vendor or device skips that file, which makes a card that is not a PCI device.
        if (!vendor.empty()) test::writeFile(drm / name / "device" / "vendor", vendor + "\n");
        if (!device.empty()) test::writeFile(drm / name / "device" / "device", device + "\n");
        // The card folder always exists, even when neither id file was written.
        std::filesystem::create_directories(drm / name);
    }

    test::TempDir dir;
    std::filesystem::path drm = dir / "drm";
    std::filesystem::path ids = dir / "pci.ids";
};

TEST_F(DisplayAdapters, NamesPciAdaptersFromTheDatabaseOrByTheirIds) {
    // Vendor lines start at column 0, devices sit under one tab and subsystems under two, with a
    // "C" class section at the end. Device 2206 must be found under 10de and not among the
    // subsystem lines under 1111.
    test::writeFile(ids,
                    "# comment\n"
                    "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
                    "\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
                    "10de  NVIDIA Corporation\n"
                    "\t1111  Other\n"
                    "\t\t2206 2206  Subsystem that must not match\n"
                    "\t2206  GA102 [GeForce RTX 3080]\n"
                    "8086  Intel Corporation\n"
                    "C 03  Display controller\n"
                    "\t00  VGA compatible controller\n");
    card("card0", "0x10de", "0x2206");
    card("card0-HDMI-A-1", "0x10de", "0x2206");  // an output, not an adapter
    card("renderD128", "0x10de", "0x2206");
    card("card1", "0x1002", "0x73bf");
    card("card2", "0x8086", "0x9a49");  // vendor known, device not
    card("card3", "0xabcd", "0x0001");  // unknown vendor
    card("card4", "", "");              // not a PCI device
    card("card5", "0x1002", "0x73BF");  // upper-case digits in sysfs
    card("card6", "10de", "2206");      // malformed ids

    // Only the card0, card1 and card5 names and the card2 and card3 id forms are listed. The
    // output, render node and cards without ids or without the 0x prefix are left out, and 73BF
    // still matches 73bf. The result is sorted before comparing.
    auto adapters = platform::displayAdaptersIn(drm, ids);
    std::sort(adapters.begin(), adapters.end());
    const std::vector<std::string> expected{
        "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]",
        "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]",
        "NVIDIA Corporation GA102 [GeForce RTX 3080]",
        "PCI 8086:9a49",
        "PCI abcd:0001",
    };
    EXPECT_EQ(adapters, expected);
}

TEST_F(DisplayAdapters, FallsBackToIdsWithoutADatabaseAndFindsNothingWithoutDrm) {
    card("card0", "0x10de", "0x2206");
    // A missing database is not an error; adapters are named "PCI vendor:device" instead.
    EXPECT_EQ(platform::displayAdaptersIn(drm, dir / "missing.ids"),
              std::vector<std::string>{"PCI 10de:2206"});
    // A missing drm folder yields an empty list.
    EXPECT_TRUE(platform::displayAdaptersIn(dir / "no-drm", ids).empty());
}

// The brand string read straight from the processor, by other means than the profile's.
std::string processorBrandHere() {
    unsigned int registers[12] = {};
    // Called with 0x80000000, __get_cpuid_max returns the highest extended leaf; below 0x80000004
    // the brand leaves are absent.
    if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000004u) return "Unknown";
    for (unsigned int i = 0; i < 3; ++i)
        __get_cpuid(0x80000002u + i, &registers[4 * i], &registers[4 * i + 1],
                    &registers[4 * i + 2], &registers[4 * i + 3]);
    char text[49] = {};
    // The 49-byte buffer starts zeroed, so the text always ends in NUL and stops at the brand's
    // first zero, as processorBrand does.
    std::memcpy(text, registers, 48);
    return trim(text);
}

TEST(MachineProfile, DescribesThisMachine) {
    const nlohmann::json profile = machineProfile();
    ASSERT_TRUE(profile.is_object());
    EXPECT_EQ(profile.size(), 7u);
    EXPECT_EQ(profile.at("schema"), 1);
    EXPECT_EQ(profile.at("architecture"), "x86_64");
    EXPECT_TRUE(std::regex_match(profile.at("os").get<std::string>(),
                                 std::regex("Linux [0-9]+\\.[0-9]+ \\([0-9]+\\)")))
        << profile.at("os");
    // The core count must equal the processors currently online.
    EXPECT_EQ(profile.at("logicalCores"), sysconf(_SC_NPROCESSORS_ONLN));
    // Pages times page size gives bytes, here divided down to MiB; EXPECT_NEAR allows a difference
    // of 1 MiB in rounding.
    const long long ram = sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGESIZE) / (1024 * 1024);
    EXPECT_NEAR(profile.at("ramMiB").get<double>(), static_cast<double>(ram), 1.0);
    EXPECT_TRUE(profile.at("gpus").is_array());

    EXPECT_EQ(profile.at("cpu"), processorBrandHere());
    // A second call must give the identical profile.
    EXPECT_EQ(machineProfile(), profile);
}

}  // namespace
}  // namespace pel::telemetry
