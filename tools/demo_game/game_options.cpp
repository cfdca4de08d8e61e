/*
 * Turns the launcher's argument list into a GameOptions, starting from the defaults with the root
 * set to the working directory. Arguments are read left to right, and each value option consumes
 * the next argument. A repeated option keeps its last value. Every problem becomes
 * std::invalid_argument carrying the sentence to show.
 */
#include "game_options.h"

#include <stdexcept>
#include <string>

namespace demo {

GameOptions parseGameOptions(int argc, const char* const* argv) {
    GameOptions options;
    options.root = std::filesystem::current_path();
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Advances i past the consumed value so the loop does not read it again as an option; an
        // option given last, with nothing after it, throws instead.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument("Valeur manquante : " + option);
            return argv[++i];
        };
        if (option == "--root") {
            options.root = value();
        } else if (option == "--save") {
            options.save = value();
        } else if (option == "--editor") {
            options.editor = true;
        } else if (option == "--performance-report") {
            options.performanceReport = value();
        } else if (option == "--seconds") {
            const std::string text = value();
            // used counts the characters stod parsed. "2.5s" parses 3 of 4 and is rejected, and
            // stod throwing on "abc" or an out-of-range number is folded into used = 0.
            std::size_t used = 0;
            double seconds = 0;
            try {
                seconds = std::stod(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // A run longer than a minute is a typo, not a demo.
            if (used != text.size() || !(seconds > 0 && seconds <= 60)) {
                throw std::invalid_argument("Durée invalide : " + text);
            }
            options.seconds = seconds;
        } else {
            throw std::invalid_argument("Option inconnue : " + option);
        }
    }
    return options;
}

}  // namespace demo
