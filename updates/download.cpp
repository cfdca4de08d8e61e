/*
 * Implements detail::download. resumeOffset picks where to restart, and the request carries a
 * Range header when that is past zero. The Sink then receives the answer's head, each body block
 * and the end, in that order, on one std::ofstream. onHead checks the status and, for 206, the
 * Content-Range before opening the file to append or truncate. onBlock enforces the size cap and
 * the cancel flag. Every refusal goes through fail.
 */
#include "updates/download.h"

#include <chrono>
#include <fstream>
#include <regex>
#include <system_error>

#include "platform/http.h"
#include "updates/internal.h"
#include "updates/utf8_text.h"

namespace fs = std::filesystem;

namespace pel::updates::detail {

namespace {

// The longest Content-Range value that is read; a longer one counts as absent.
constexpr std::size_t contentRangeLimit = 255;

const platform::HttpTimeouts timeouts{std::chrono::seconds(15), std::chrono::seconds(30)};

const platform::HttpFailures failures{
    "URL invalide.",
    "Initialisation HTTPS impossible.",
    "Connexion impossible.",
    "Requête HTTPS impossible.",
    "Serveur injoignable. Vérifiez la connexion Internet.",
    "Téléchargement interrompu.",
};

// One transfer. Destroying it closes (and so flushes) the file; it never deletes it.
struct Sink {
    std::ofstream out;
    fs::path file;
    // Bytes in the file so far, resumed bytes included, so the cap and progress both cover the
    // whole object.
    std::uint64_t written = 0;
    // The caller's size: the most bytes the file may hold.
    std::uint64_t expected = 0;
    // Where the request resumed; zero means no Range header was sent.
    std::uint64_t offset = 0;
    ProgressCallback progress;
    const std::atomic<bool>* cancel = nullptr;
    int status = 0;
    std::string contentRange;
    std::string error;

    void refuse(std::string message) {
        error = std::move(message);
        fail(error);
    }

    // A partial answer must continue exactly where the file stops and describe the
    // object we asked for; anything else would splice foreign bytes into the file.
    void acceptPartial() {
        static const std::regex pattern("bytes ([0-9]+)-([0-9]+)/([0-9]+)");
        std::smatch match;
        // With offset 0 no range was asked for, so any 206 is refused.
        if (offset == 0 || !std::regex_match(contentRange, match, pattern))
            refuse("Réponse de reprise invalide.");
        const std::uint64_t first = std::stoull(match[1].str());
        const std::uint64_t complete = std::stoull(match[3].str());
        const std::uint64_t last = std::stoull(match[2].str());
        // For a 1000-byte object with 400 bytes on disk, "bytes 400-999/1000" is accepted. "bytes
        // 0-999/1000" fails on first != offset, and "/2000" fails on complete != expected.
        if (first != offset || complete != expected || last < offset || last >= expected)
            refuse("Réponse de reprise invalide.");
        out.open(file, std::ios::binary | std::ios::app);
        written = offset;
    }

    void onHead(const platform::HttpAnswer& answer) {
        status = answer.status;
        if (status == 206) {
            contentRange = answer.header("content-range");
            // An over-long header is emptied, so the pattern cannot match and acceptPartial
            // refuses it.
            if (contentRange.size() > contentRangeLimit) contentRange.clear();
        }
        if (status != 200 && status != 206)
            refuse("Téléchargement refusé (HTTP " + std::to_string(status) + ").");
        if (status == 206) {
            acceptPartial();
        } else {
            // The server ignored the range: the file starts again from its first byte.
            offset = 0;
            written = 0;
            out.open(file, std::ios::binary | std::ios::trunc);
        }
        if (!out.is_open()) refuse("Écriture impossible : " + text(file));
    }

    void onBlock(const char* data, std::size_t size) {
        // written > expected is tested first so that expected - written cannot wrap. With expected
        // 1000 and written 900, a 200-byte block fails.
        if (cancel->load() || !out.is_open() || written > expected || size > expected - written)
            fail("Téléchargement annulé ou taille incorrecte.");
        out.write(data, static_cast<std::streamsize>(size));
        written += size;
        if (progress) progress({"Téléchargement", written, expected});
        if (out.fail() || out.bad()) fail("Téléchargement annulé ou taille incorrecte.");
    }

    // Closing flushes, so a write error that only appears at flush is still caught. Cancel is
    // checked afterwards too, so a cancel during the last block fails the transfer.
    void onEnd() {
        out.close();
        if (out.fail() || out.bad()) fail("Écriture incomplète (espace disque ?).");
        if (cancel->load()) fail("Téléchargement annulé.");
    }
};

std::uint64_t resumeOffset(const fs::path& file, std::uint64_t size, bool resume) {
    if (!resume) return 0;
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return 0;
    const std::uint64_t existing = fs::file_size(file, error);
    // A file larger than the object, or one whose size cannot be read, restarts at 0. For example,
    // 1200 bytes on disk against a 1000-byte object gives 0, and the 200 answer then truncates it.
    return !error && existing <= size ? existing : 0;
}

}  // namespace

void download(const std::string& url, const fs::path& file, std::uint64_t size,
              const ProgressCallback& progress, const std::atomic<bool>& cancel, bool resume) {
    Sink sink;
    sink.file = file;
    sink.expected = size;
    sink.offset = resumeOffset(file, size, resume);
    sink.progress = progress;
    sink.cancel = &cancel;
    // A partial file that is already whole needs no request; the caller verifies it.
    if (resume && sink.offset == size && fs::is_regular_file(file)) return;

    if (!isUtf8(url)) fail("URL UTF-8 invalide.");
    platform::HttpRequest request("GET", url, "PellmoraLauncher/1", timeouts, failures,
                                  platform::HttpRequest::Target::pathAndQuery);
    request.addHeader("Cache-Control: no-cache");
    // The open end "N-" asks for everything from byte N on.
    if (sink.offset > 0) request.addHeader("Range: bytes=" + std::to_string(sink.offset) + "-");
    request.perform([&](const platform::HttpAnswer& answer) { sink.onHead(answer); },
                    [&](const char* data, std::size_t n) { sink.onBlock(data, n); });
    // Reached only when perform returns without throwing, so a failed transfer leaves the file
    // unflushed to the stream's own close.
    sink.onEnd();
}

}  // namespace pel::updates::detail
