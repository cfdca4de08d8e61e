// Telling the player about a failure when a program has no window of its own.
#pragma once

#include <string>

namespace pel::platform {

// Shows `text` under `title` as an error and returns once the player has read it.
// Both are UTF-8; nothing is refused, so the text always reaches the player.
void showErrorBox(const std::string& title, const std::string& text);

}  // namespace pel::platform
