/*
 * Writes JSON through a temporary sibling file that is then renamed over the target, and reads it
 * back with an absent file meaning an empty object. Every failure surfaces as std::runtime_error
 * naming the file.
 */
#include "json_file.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace demo {

void writeJsonFile(const std::filesystem::path& file, const nlohmann::json& value) {
    const auto fail = [&] { throw std::runtime_error("Écriture impossible : " + file.string()); };
    std::error_code error;
    if (file.has_parent_path()) {
        // The error_code overload keeps filesystem failures from escaping as filesystem_error, so
        // they reach the one message in fail().
        std::filesystem::create_directories(file.parent_path(), error);
        if (error) fail();
    }
    auto temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << value.dump(2) << '\n';
        out.close();
        // Checked after close so a failure while flushing the buffered text is caught too.
        if (!out) fail();
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        // Drops the leftover temporary; the error from this removal is ignored, since fail()
        // throws either way.
        std::filesystem::remove(temporary, error);
        fail();
    }
}

nlohmann::json readJsonFileOrEmpty(const std::filesystem::path& file) {
    std::error_code error;
    // exists also returns false when the check itself errors, so an unreachable path is treated
    // like a missing one.
    if (!std::filesystem::exists(file, error)) return nlohmann::json::object();
    std::ifstream in(file, std::ios::binary);
    try {
        // The empty message is replaced by the catch below, giving open and parse failures the
        // same "Fichier illisible" sentence.
        if (!in) throw std::runtime_error("");
        return nlohmann::json::parse(in);
    } catch (const std::exception&) {
        throw std::runtime_error("Fichier illisible : " + file.string());
    }
}

}  // namespace demo
