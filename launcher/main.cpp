/*
 * Converts each raw argument to valid UTF-8, the program name included, and hands them to
 * launcherMain.
 */
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "launcher/utf8.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int index = 0; index < argc; ++index)
        arguments.push_back(pel::replaceInvalidUtf8(argv[index]));
    return pel::launcherMain(arguments);
}
