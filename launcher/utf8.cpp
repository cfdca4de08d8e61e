/*
 * Checks and repairs UTF-8 with one scanner, sequenceAt, which measures the sequence at a position
 * against the well-formed byte ranges. The strict conversions throw filesystem_error at the first
 * invalid sequence. replaceInvalidUtf8 writes one replacement for each invalid part and goes on,
 * because the scanner's length skips exactly that part.
 */
#include "launcher/utf8.h"

#include <string_view>
#include <system_error>

namespace pel {

namespace {

struct Sequence {
    std::size_t length;  // bytes taken: the whole sequence, or its longest valid beginning
    bool valid;
};

// The UTF-8 sequence that starts at `at`, by the table of well-formed byte sequences:
// no overlong forms, no surrogates, nothing above U+10FFFF.
Sequence sequenceAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {1, true};
    std::size_t following;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        following = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        following = 2;
        // E0 80 80 would be an overlong form, so after E0 the second byte must be at least A0.
        if (lead == 0xE0) low = 0xA0;
        // ED A0 and above would encode surrogates.
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        following = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false};
    }
    for (std::size_t n = 1; n <= following; ++n) {
        // A cut-off sequence counts as one invalid part of the n bytes read so far. For example,
        // "\xE2\x82" at the end gives {2, false}.
        if (at + n >= text.size()) return {n, false};
        const auto next = static_cast<unsigned char>(text[at + n]);
        if (next < low || next > high) return {n, false};
        // Only the first continuation byte has a narrower range.
        low = 0x80;
        high = 0xBF;
    }
    return {following + 1, true};
}

void requireUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Sequence sequence = sequenceAt(text, at);
        if (!sequence.valid)
            throw std::filesystem::filesystem_error(
                "Cannot convert character sequence",
                std::make_error_code(std::errc::illegal_byte_sequence));
        at += sequence.length;
    }
}

}  // namespace

std::filesystem::path utf8Path(const std::string& text) {
    requireUtf8(text);
    return std::filesystem::path(text);
}

std::string utf8(const std::filesystem::path& path) {
    requireUtf8(path.native());
    return path.native();
}

std::string replaceInvalidUtf8(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const Sequence sequence = sequenceAt(bytes, at);
        if (sequence.valid)
            text.append(bytes, at, sequence.length);
        else
            text += "\xEF\xBF\xBD";
        at += sequence.length;
    }
    return text;
}

}  // namespace pel
