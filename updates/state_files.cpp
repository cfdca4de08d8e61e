// Reading and writing the client's JSON state files, the directories they live in,
// and the one way the client reports a failure.
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/files.h"
#include "updates/internal.h"
#include "updates/updater.h"

namespace fs = std::filesystem;

namespace pel::updates {

namespace detail {

void fail(const std::string& message) { throw std::runtime_error(message); }

std::string text(const fs::path& path) {
    const std::u8string bytes = path.u8string();
    return std::string(bytes.begin(), bytes.end());
}

nlohmann::json read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail("Fichier absent : " + text(file));
    // No callback, exceptions on, no comments: the whole file is one JSON value.
    return nlohmann::json::parse(in, nullptr, true, false);
}

void ensureDirectory(const fs::path& directory) {
    // Every prefix is checked before anything is created, so a link planted anywhere
    // along the chain can never redirect where state lands.
    fs::path prefix;
    bool first = true;
    for (const fs::path& element : directory) {
        prefix = first ? element : prefix / element;
        first = false;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(prefix, error);
        if (error && error != std::errc::no_such_file_or_directory)
            throw fs::filesystem_error("symlink_status", prefix, error);
        if (fs::is_symlink(status)) fail("Lien symbolique refusé : " + text(prefix));
    }
    fs::create_directories(directory);
}

}  // namespace detail

void atomicJson(const fs::path& file, const nlohmann::json& value) {
    fs::path temporary = file;
    temporary += ".tmp";
    // A link at either name would let the write or the rename land somewhere else.
    if (platform::isSymlink(temporary) || platform::isSymlink(file))
        detail::fail("Lien symbolique refusé.");

    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) detail::fail("Écriture impossible : " + detail::text(temporary));
    const std::string document =
        value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    out.write(document.data(), static_cast<std::streamsize>(document.size()));
    out.put('\n');
    out.close();
    if (out.fail() || out.bad()) detail::fail("Écriture incomplète.");

    // Readers see either the old or the new whole document, never a partial one.
    platform::replaceFile(temporary, file);
}

}  // namespace pel::updates
