/*
 * Loads the save once at construction and rewrites it whole on every recorded play.
 */
#include "save_file.h"

#include <stdexcept>
#include <utility>

#include "json_file.h"

namespace demo {

SaveFile::SaveFile(std::filesystem::path file)
    : file_(std::move(file)), save_(readJsonFileOrEmpty(file_)) {
    // A missing "plays" counts as 0; a non-integer count such as "3" or 2.5 makes the file
    // unreadable.
    if (!save_.is_object() || !save_.value("plays", nlohmann::json(0)).is_number_integer()) {
        throw std::runtime_error("Fichier illisible : " + file_.string());
    }
}

int SaveFile::recordPlay() {
    // A save holding 4 plays becomes 5, which is written and returned.
    const int plays = save_.value("plays", 0) + 1;
    save_["plays"] = plays;
    writeJsonFile(file_, save_);
    return plays;
}

}  // namespace demo
