// UTF-8 checks for the texts that the client hands to the network layer.
#pragma once

#include <string>

namespace pel::updates::detail {

// True when the text is well-formed UTF-8: no overlong form, no surrogate, nothing
// above U+10FFFF, no sequence cut short.
bool isUtf8(const std::string& text);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string replaceInvalidUtf8(const std::string& text);

}  // namespace pel::updates::detail
