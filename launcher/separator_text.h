// A section heading inside a window: a short rule, the text, then a rule to the
// window's right edge.
#pragma once

namespace pel {

void separatorText(const char* text);

}  // namespace pel
