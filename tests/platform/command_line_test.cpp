// Quoting arguments for a Windows command line and splitting such a line back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/command_line.h"

namespace {

using Arguments = std::vector<std::string>;

// Reads B as one backslash and Q as one double quote, so the cases stay legible.
std::string bq(std::string text) {
    // The copy taken by value is rewritten in place, and any other character passes through
    // unchanged, so "aBQb" becomes a, backslash, quote, b.
    for (char& character : text) {
        if (character == 'B') character = '\\';
        if (character == 'Q') character = '"';
    }
    return text;
}

// Every result is wrapped in double quotes. A run of backslashes is doubled only when a double
// quote follows it, including the closing one, and each inner quote gets one more backslash. Trace
// "aBBQ": the two backslashes before the quote become four, the escaped quote adds BQ, and the
// closing quote follows, giving QaBBBBBQQ.
TEST(Quote, WorkedCases) {
    const struct {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"", "QQ"},
        {"abc", "QabcQ"},
        {"Program Files", "QProgram FilesQ"},
        {"C:BgamesBx", "QC:BgamesBxQ"},
        {"C:BgamesB", "QC:BgamesBBQ"},
        {"BBserverBshare", "QBBserverBshareQ"},
        {"say QhiQ", "Qsay BQhiBQQ"},
        {"aBQb", "QaBBBQbQ"},
        {"aBBQ", "QaBBBBBQQ"},
        {"BB", "QBBBBQ"},
        {"Q", "QBQQ"},
        {"B", "QBBQ"},
    };
    // The failure message prints the argument in its B/Q spelling, not the decoded bytes.
    for (const auto& c : cases)
        EXPECT_EQ(pel::quote(bq(c.argument)), bq(c.quoted)) << "argument " << c.argument;
}

// Tabs and multibyte UTF-8 bytes get no escaping, so the result is the argument exactly as given
// between two quotes.
TEST(Quote, CopiesTabsAndNonAsciiBytesUnchanged) {
    const std::string argument = "\tdéjà \xF0\x9F\x98\x80\t";
    EXPECT_EQ(pel::quote(argument), "\"" + argument + "\"");
}

// Blanks are spaces and tabs, and a run of them ends one argument; trailing blanks add no empty
// argument. Before a quote, 2n backslashes give n and the quote toggles quoting, while 2n+1 give n
// and a literal quote; elsewhere backslashes are literal. Inside quotes, a doubled quote gives one
// literal quote and ends the quoted part. Trace "p QaQQb cQ": the quote opens, then QQ yields a
// quote and closes, so the blank splits the line into aQb and c.
TEST(SplitCommandLine, FollowsTheWindowsRules) {
    const struct {
        const char* line;
        Arguments arguments;
    } cases[] = {
        {"", {}},
        {"prog", {"prog"}},
        {"prog   ", {"prog"}},
        {"prog a\t b", {"prog", "a", "b"}},
        // The program name: no escapes, unquoted it ends at the first blank, quoted
        // at the next double quote, and what follows that quote starts an argument.
        {"C:BProgram FilesBx.exe a", {"C:BProgram", "FilesBx.exe", "a"}},
        {"QC:BdirBQ a", {"C:BdirB", "a"}},
        {"QC:BdirBQQaQ", {"C:BdirB", "a"}},
        {"QprogQx y", {"prog", "x", "y"}},
        {"QendsInBQ x", {"endsInB", "x"}},
        {"Qprog x", {"prog x"}},
        {"aBQb c", {"aBQb", "c"}},
        // The arguments.
        {"p QabcQ d e", {"p", "abc", "d", "e"}},
        {"p aBBBb dQe fQg h", {"p", "aBBBb", "de fg", "h"}},
        {"p aBBBQb c d", {"p", "aBQb", "c", "d"}},
        {"p aBBBBQb cQ d e", {"p", "aBBb c", "d", "e"}},
        {"p QQ", {"p", ""}},
        {"p QQ QQ", {"p", "", ""}},
        {"p aQQ b", {"p", "a", "b"}},
        {"p QaQQbQ", {"p", "aQb"}},
        {"p QaQQb cQ", {"p", "aQb", "c"}},
        {"p QQQ", {"p", "Q"}},
        {"p QQQQQQ", {"p", "QQ"}},
        {"p Qa b", {"p", "a b"}},
        {"p aB", {"p", "aB"}},
        {"p BB", {"p", "BB"}},
    };
    for (const auto& c : cases) {
        Arguments expected;
        for (const std::string& argument : c.arguments) expected.push_back(bq(argument));
        // Both sides go through bq, so the vectors compare real bytes.
        EXPECT_EQ(pel::platform::splitCommandLine(bq(c.line)), expected) << "line " << c.line;
    }
}

// Any list of arguments, quoted and joined with spaces, splits back exactly.
TEST(SplitCommandLine, GivesBackEveryQuotedArgument) {
    // The pieces cover blanks, quotes, backslash runs of one to three, a backslash before a quote,
    // and multibyte UTF-8.
    const std::vector<std::string> pieces = {
        "a", "Z", "0", " ", "  ", "\t", "\"", "\"\"", "\\", "\\\\", "\\\\\\", "\\\"",
        "é", "\xF0\x9F\x98\x80", "-", "=", ".exe", "'", "%", "^",
    };
    // None of these names ends in a backslash or holds a quote, so quote leaves them unescaped and
    // the program-name rule, which reads no escapes, gives them back exactly.
    const std::vector<std::string> programs = {
        "/opt/Pellmora/pellmora_launcher.exe",
        "/tmp/with space/déjà\\vu\\pellmora.exe",
        "C:\\Users\\Joueur\\AppData\\Roaming\\Brightmoor\\Pellmora\\pellmora_launcher.exe",
    };
    // The fixed seed makes a failing line reproducible from run to run.
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        Arguments arguments = {programs[round % programs.size()]};
        // Zero to six arguments of zero to eight pieces each, so empty arguments and program-only
        // lines both occur.
        const int count = std::uniform_int_distribution(0, 6)(random);
        for (int index = 0; index < count; ++index) {
            std::string argument;
            const int length = std::uniform_int_distribution(0, 8)(random);
            for (int piece = 0; piece < length; ++piece)
                argument += pieces[std::uniform_int_distribution<std::size_t>(
                    0, pieces.size() - 1)(random)];
            arguments.push_back(argument);
        }
        std::string line;
        for (const std::string& argument : arguments)
            line += (line.empty() ? "" : " ") + pel::quote(argument);
        // ASSERT stops the loop at the first mismatch instead of reporting thousands.
        ASSERT_EQ(pel::platform::splitCommandLine(line), arguments) << "line " << line;
    }
}

}  // namespace
