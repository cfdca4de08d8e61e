// Windows command lines. A Windows program receives one string and splits it back
// into arguments itself; `quote` writes an argument so that the split returns it
// unchanged, and `splitCommandLine` performs that split the way Windows does.
#include "platform/command_line.h"

namespace pel {

std::string quote(const std::string& argument) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char character : argument) {
        if (character == '\\') {
            // Whether a run of backslashes must be doubled depends on what follows it.
            ++backslashes;
            continue;
        }
        if (character == '"') {
            quoted.append(2 * backslashes + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        quoted += character;
        backslashes = 0;
    }
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

}  // namespace pel

namespace pel::platform {

namespace {

bool isBlank(char character) { return character == ' ' || character == '\t'; }

}  // namespace

std::vector<std::string> splitCommandLine(const std::string& commandLine) {
    std::vector<std::string> arguments;
    if (commandLine.empty()) return arguments;

    const std::size_t end = commandLine.size();
    std::size_t at = 0;

    // The program name is read without any escape: a quoted name ends at the next
    // double quote, an unquoted one at the first blank.
    std::string program;
    if (commandLine[at] == '"') {
        ++at;
        while (at < end && commandLine[at] != '"') program += commandLine[at++];
        if (at < end) ++at;
    } else {
        while (at < end && !isBlank(commandLine[at])) program += commandLine[at++];
    }
    arguments.push_back(std::move(program));
    while (at < end && isBlank(commandLine[at])) ++at;
    if (at == end) return arguments;

    // The other arguments: backslashes are literal unless a double quote follows
    // them; `quotes` counts the double quotes of the current quoted run, where a
    // third one in a row stands for a literal double quote.
    std::string current;
    std::size_t backslashes = 0;
    int quotes = 0;
    while (at < end) {
        const char character = commandLine[at];
        if (isBlank(character) && quotes == 0) {
            arguments.push_back(std::move(current));
            current.clear();
            backslashes = 0;
            while (at < end && isBlank(commandLine[at])) ++at;
            if (at == end) return arguments;
            continue;
        }
        if (character == '\\') {
            current += character;
            ++backslashes;
            ++at;
            continue;
        }
        if (character != '"') {
            current += character;
            backslashes = 0;
            ++at;
            continue;
        }
        // A double quote after 2k backslashes keeps k of them and opens or closes a
        // quoted run; after 2k + 1 it keeps k and is itself a literal double quote.
        current.resize(current.size() - backslashes / 2);
        if (backslashes % 2 == 0) {
            ++quotes;
        } else {
            current.back() = '"';
        }
        backslashes = 0;
        ++at;
        while (at < end && commandLine[at] == '"') {
            if (++quotes == 3) {
                current += '"';
                quotes = 0;
            }
            ++at;
        }
        if (quotes == 2) quotes = 0;
    }
    arguments.push_back(std::move(current));
    return arguments;
}

}  // namespace pel::platform
