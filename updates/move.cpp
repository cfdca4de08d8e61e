// Moving the game to another folder and uninstalling it.
#include "updates/move.h"

#include <cwctype>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "updates/internal.h"
#include "updates/store.h"
#include "updates/utf8_text.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pel::updates {

namespace detail {

namespace {

// Empty unless setMoveCopyHook stored a function; it is shared by every move and copyTree call in
// the process until replaced.
std::function<void(const fs::path&)> copyHook;

void copied(const fs::path& copy) {
    if (copyHook) copyHook(copy);
}

// weakly_canonical resolves the existing part of the path and normalises the rest, so links and
// ".." cannot disguise where a path really lies.
std::vector<std::wstring> lowerComponents(const fs::path& path) {
    std::vector<std::wstring> components;
    for (const fs::path& element : fs::weakly_canonical(path)) {
        std::wstring text;
        try {
            text = element.wstring();
        } catch (const std::exception&) {
            // A name that is not valid text still compares, byte for byte.
            for (unsigned char byte : element.string()) text += static_cast<wchar_t>(byte);
        }
        // std::towlower follows the current C locale; units it does not map stay as they are.
        for (wchar_t& unit : text) unit = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(unit)));
        components.push_back(std::move(text));
    }
    return components;
}

// Both the verified object and its ".part" partial download are named, so a half-finished download
// moves or is removed with its object. Duplicates collapse in the set.
void addObjectNames(const json& manifest, std::set<std::string>& names) {
    for (const json& entry : manifest.at("files")) {
        const std::string sha256 = entry.at("sha256").get<std::string>();
        names.insert(sha256);
        names.insert(sha256 + ".part");
    }
}

}  // namespace

// The comparison is by whole components, not by string prefix. For example, "D:/Games/Pellmora" is
// not within "d:/games/pell", because "pellmora" differs from "pell", but "D:/Games/Pell/x" is
// within it.
bool within(const fs::path& path, const fs::path& folder) {
    const auto inner = lowerComponents(path);
    const auto outer = lowerComponents(folder);
    if (outer.size() > inner.size()) return false;
    for (std::size_t i = 0; i < outer.size(); ++i)
        if (inner[i] != outer[i]) return false;
    return true;
}

// `done` is shared by reference across the recursion and with the caller, so progress keeps
// counting from where earlier copies left off. On the first refusal, files already copied stay
// behind for the caller to roll back.
void copyTree(const fs::path& from, const fs::path& to, const ProgressCallback& progress,
              std::uint64_t& done, std::uint64_t total) {
    // ensureDirectory checks every prefix of the destination for links before creating it.
    ensureDirectory(to);
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        // The link test comes first because is_directory follows links; otherwise a linked folder
        // would be copied as its target's contents.
        if (entry.is_symlink()) fail("Un lien symbolique empêche le déplacement du jeu.");
        const fs::path destination = to / entry.path().filename();
        if (entry.is_directory()) {
            copyTree(entry.path(), destination, progress, done, total);
        } else if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), destination, fs::copy_options::overwrite_existing);
            copied(destination);
            // Both sides are hashed after the hook has run, so any difference between copy and
            // source fails the move.
            if (sha256(destination) != sha256(entry.path()))
                fail("La copie du jeu n’a pas pu être vérifiée.");
            // Source sizes are added, matching how measureReleases summed `total` from the same
            // files.
            done += fs::file_size(entry.path());
            if (progress) progress({"Déplacement du jeu", done, total});
        } else {
            fail("Fichier spécial refusé dans l’installation.");
        }
    }
}

void setMoveCopyHook(std::function<void(const fs::path&)> hook) { copyHook = std::move(hook); }

// Only direct subfolders of launcher/releases that hold a regular manifest.json count. These
// manifests are not validated here, and a malformed one makes read throw. Only plain SHA-256 names
// are collected, without ".part" names.
std::set<std::string> launcherObjects(const fs::path& stateDirectory) {
    std::set<std::string> kept;
    const fs::path releases = stateDirectory / "launcher" / "releases";
    // No launcher releases means nothing is protected.
    if (!fs::exists(releases)) return kept;
    for (const fs::directory_entry& release : fs::directory_iterator(releases)) {
        const fs::path manifest = release.path() / "manifest.json";
        if (!fs::is_regular_file(manifest)) continue;
        const json document = read(manifest);
        for (const json& entry : document.at("files"))
            kept.insert(entry.at("sha256").get<std::string>());
    }
    return kept;
}

}  // namespace detail

namespace {

// The state files follow the game on a move and are deleted on uninstall.
const char* const stateFiles[] = {"current.json", "download.json"};

// The destination must be valid UTF-8 before it is written to installation.json; otherwise the
// failure names the path instead of coming out of the JSON dump.
std::string utf8Text(const fs::path& path) {
    const std::string text = detail::text(path);
    if (!detail::isUtf8(text))
        throw fs::filesystem_error("installation directory is not UTF-8", path,
                                   std::make_error_code(std::errc::illegal_byte_sequence));
    return text;
}

// The game's part of one move, between the checks and the commit.
struct Move {
    // References into moveGame's locals; a Move must not outlive that call.
    const fs::path& current;
    const fs::path& target;
    const ProgressCallback& progress;
    // Filled by measureReleases and by the pending download's manifest, then used for measuring,
    // copying and the final clean-up.
    std::set<std::string> objectNames;
    // Bytes of every release file plus every object present, against which `done` is reported.
    std::uint64_t total = 0;
    std::uint64_t done = 0;

    fs::path releases() const { return current / "releases"; }
    fs::path objects() const { return current / "objects"; }

    // Any link under releases fails the move before anything is copied. Every regular file is
    // counted, but only manifests exactly one level down contribute object names.
    void measureReleases() {
        if (!fs::exists(releases())) return;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(releases())) {
            if (entry.is_symlink()) detail::fail("Lien symbolique refusé.");
            if (!entry.is_regular_file()) continue;
            total += entry.file_size();
            // releases/abc/manifest.json passes, since its grandparent is releases();
            // releases/abc/data/manifest.json does not.
            if (entry.path().filename() == "manifest.json" &&
                entry.path().parent_path().parent_path() == releases()) {
                const json manifest = detail::read(entry.path());
                // An invalid manifest stops the move here, while the target is still empty.
                validateManifest(manifest, Component::game);
                detail::addObjectNames(manifest, objectNames);
            }
        }
    }

    // Names with no file, such as a partial that was never started, add nothing; each one is still
    // checked for a link first.
    void measureObjects() {
        for (const std::string& name : objectNames) {
            const fs::path object = objects() / name;
            detail::refuseSymlink(object);
            if (fs::is_regular_file(object)) total += fs::file_size(object);
        }
    }

    void copyObjects() {
        detail::ensureDirectory(target / "objects");
        for (const std::string& name : objectNames) {
            const fs::path source = objects() / name;
            if (!fs::is_regular_file(source)) continue;
            const fs::path copy = target / "objects" / name;
            // copy_options::none makes copy_file fail if the file already exists, which cannot
            // happen in a target checked empty unless names repeat.
            fs::copy_file(source, copy, fs::copy_options::none);
            detail::copied(copy);
            if (sha256(copy) != sha256(source)) detail::fail("Le cache déplacé n’a pas pu être vérifié.");
            done += fs::file_size(source);
            if (progress) progress({"Déplacement des téléchargements", done, total});
        }
    }

    // Absent state files are skipped; they are neither hashed nor reported as progress.
    void copyStateFiles() const {
        for (const char* name : stateFiles) {
            const fs::path file = current / name;
            if (!fs::exists(file)) continue;
            detail::refuseSymlink(file);
            fs::copy_file(file, target / name, fs::copy_options::none);
        }
    }

    // Removes everything a move can create in the target, leaving only the target folder itself.
    void rollBack() const {
        fs::remove_all(target / "releases");
        fs::remove_all(target / "objects");
        for (const char* name : stateFiles) fs::remove(target / name);
    }
};

}  // namespace

void Client::moveGame(const fs::path& target, const ProgressCallback& progress) {
    // Resolves a relative target against the working directory and drops "." and ".." lexically.
    const fs::path destination = fs::absolute(target).lexically_normal();
    const fs::path current = installationRoot();
    // Equal canonical forms mean nothing to move. Spellings that differ only in letter case are
    // not equal here, but within() matches them and they fail below.
    if (fs::weakly_canonical(current) == fs::weakly_canonical(destination)) return;
    // Nesting in either direction is refused, both with the current installation and with the
    // state directory root.
    if (detail::within(destination, current) || detail::within(current, destination) ||
        detail::within(destination, root) || detail::within(root, destination))
        detail::fail("Choisissez un dossier distinct du dossier actuel et du cache du lanceur.");
    detail::ensureDirectory(current);
    detail::ensureDirectory(destination);
    // Checked after creation, so a folder that did not exist counts as empty.
    if (!fs::is_empty(destination))
        detail::fail("Choisissez un dossier vide pour installer ou déplacer Pellmora.");

    Move move{current, destination, progress, {}};
    if (fs::exists(move.releases())) detail::ensureDirectory(move.releases());
    // Creates the store if it is missing, after checking its prefixes for links.
    detail::ensureDirectory(move.objects());
    move.measureReleases();
    // pending() gives an empty value when no download is recorded; otherwise that manifest's
    // objects and partials move too, unvalidated here.
    if (const json record = pending(); !record.empty())
        detail::addObjectNames(record.at("manifest"), move.objectNames);
    move.measureObjects();

    // Any failure before the commit rolls back the target and rethrows, leaving the old
    // installation untouched.
    try {
        if (fs::exists(move.releases()))
            detail::copyTree(move.releases(), destination / "releases", progress, move.done, move.total);
        move.copyObjects();
        move.copyStateFiles();
        // The commit: from here on the game lives at the new root.
        atomicJson(root / "installation.json", {{"directory", utf8Text(destination)}});
    } catch (...) {
        move.rollBack();
        throw;
    }

    // The old root is emptied as far as it can be; what stays there is forgotten.
    std::error_code ignored;
    // Failures are ignored here, so a leftover file cannot undo a move that has already been
    // committed.
    fs::remove_all(current / "releases", ignored);
    for (const char* name : stateFiles) fs::remove(current / name, ignored);
    // While the game still lived in the state directory, it shared the store with the launcher,
    // whose objects must stay.
    const std::set<std::string> kept = current == root ? detail::launcherObjects(root) : std::set<std::string>{};
    // Only objects that this move copied are removed; any other file in the old store is left.
    for (const std::string& name : move.objectNames)
        if (!kept.count(name)) fs::remove(move.objects() / name, ignored);
}

void Client::uninstallGame() {
    const fs::path installation = installationRoot();
    detail::ensureDirectory(installation);
    detail::ensureDirectory(installation / "objects");
    // Links are refused before anything is deleted, so a refusal leaves the installation as it
    // was.
    detail::refuseSymlink(installation / "releases");
    for (const char* name : stateFiles) detail::refuseSymlink(installation / name);
    fs::remove_all(installation / "releases");
    for (const char* name : stateFiles) fs::remove(installation / name);

    // Until the game is moved it shares the state directory's store with the
    // launcher, whose own objects must survive.
    const std::set<std::string> kept =
        installation == root ? detail::launcherObjects(root) : std::set<std::string>{};
    const fs::path objects = installation / "objects";
    if (!fs::exists(objects)) return;
    // Paths are collected first, because whether a directory_iterator sees files removed during
    // iteration is unspecified.
    std::vector<fs::path> doomed;
    for (const fs::directory_entry& entry : fs::directory_iterator(objects))
        if (!kept.count(entry.path().filename().string())) doomed.push_back(entry.path());
    for (const fs::path& entry : doomed) fs::remove(entry);
}

}  // namespace pel::updates
