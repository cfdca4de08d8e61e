/*
 * Validates and repairs UTF-8 with one decoder: sequenceLength measures the well-formed sequence
 * at a position. isUtf8 fails at the first zero length, while replaceInvalidUtf8 writes U+FFFD for
 * the offending byte and resumes one byte later.
 */
#include "updates/utf8_text.h"

namespace pel::updates::detail {

namespace {

// Length of the well-formed sequence starting at `at`, or 0 when it is ill-formed.
std::size_t sequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length;
    // The tighter second-byte ranges after E0, ED, F0 and F4 reject overlong forms, surrogates and
    // code points above U+10FFFF; for example ED A0 80 (U+D800) fails because A0 is above 9F.
    // Leads C0, C1 and F5 to FF fall through to 0.
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;  // no surrogates
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead == 0xF4) length = 4, high = 0x8F;  // nothing above U+10FFFF
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return 0;
    // A sequence cut short by the end of the text counts as ill-formed; this is checked before any
    // byte past the lead is read.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

}  // namespace

bool isUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string replaceInvalidUtf8(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceLength(text, at);
        if (length == 0) {
            // Only one byte is consumed per replacement, so a trailing E2 82 becomes two U+FFFD:
            // E2 is too short, and 82 is a lone continuation byte.
            result += "\xEF\xBF\xBD";
            ++at;
        } else {
            result.append(text, at, length);
            at += length;
        }
    }
    return result;
}

}  // namespace pel::updates::detail
