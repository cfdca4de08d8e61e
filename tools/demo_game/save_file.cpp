#include "save_file.h"

#include <stdexcept>

#include "json_file.h"

namespace demo {

int recordPlay(const std::filesystem::path& file) {
    nlohmann::json save = readJsonFileOrEmpty(file);
    if (!save.is_object() || !save.value("plays", nlohmann::json(0)).is_number_integer()) {
        throw std::runtime_error("Fichier illisible : " + file.string());
    }
    const int plays = save.value("plays", 0) + 1;
    save["plays"] = plays;
    writeJsonFile(file, save);
    return plays;
}

}  // namespace demo
