// SHA-256 of files and texts, written as lowercase hexadecimal.
#include <fstream>
#include <vector>

#include "platform/sha256.h"
#include "updates/internal.h"
#include "updates/updater.h"

namespace pel::updates {

namespace {

// Release files reach 1 GiB; hashing them block by block keeps memory constant.
constexpr std::size_t blockSize = 65536;

// High nibble first, so byte 0xa7 becomes "a7"; a 32-byte SHA-256 digest gives 64 lowercase
// characters.
std::string hexadecimal(const platform::Sha256Bytes& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

}  // namespace

std::string sha256(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) detail::fail("Lecture impossible : " + detail::text(file));
    platform::Sha256 digest;
    if (!digest.ready()) detail::fail("SHA-256 indisponible.");

    std::vector<char> block(blockSize);
    // A short read sets eof and fail, yet gcount still reports its bytes. A 100000-byte file
    // hashes one block of 65536 and then 34464. An empty file reads 0 bytes and breaks at once.
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto count = static_cast<std::size_t>(in.gcount());
        if (count == 0) break;
        if (!digest.update(block.data(), count)) detail::fail("Calcul SHA-256 impossible.");
    }
    // A loop that stopped for any reason other than end of file was a read error, not a complete
    // hash.
    if (!in.eof()) detail::fail("Lecture incomplète : " + detail::text(file));

    platform::Sha256Bytes bytes{};
    if (!digest.finish(bytes)) detail::fail("SHA-256 impossible.");
    return hexadecimal(bytes);
}

// Hashes the string's bytes in one update, with no terminator.
std::string sha256Text(const std::string& text) {
    platform::Sha256 digest;
    platform::Sha256Bytes bytes{};
    if (!digest.ready() || !digest.update(text.data(), text.size()) || !digest.finish(bytes))
        detail::fail("SHA-256 impossible.");
    return hexadecimal(bytes);
}

}  // namespace pel::updates
