// The resumable download against a server that answers with arbitrary bytes: the
// status line, the headers (Content-Range among them) and the body all come from the
// input. Besides crashing nowhere, the download must keep its promises: it never
// writes more than the size it was given, and an answer refused before its body
// (a wrong status, an invalid partial answer, a broken head) leaves the partial file
// exactly as it was.
//
// Input: one byte choosing the case (resumed 1000-byte partial file, or none), then
// the server's whole answer. The server is a thread on 127.0.0.1 that reads the
// request head, writes the answer and closes the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "updates/download.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t objectSize = 5000;
const std::string partial(1000, 'p');

int listener = -1;
int port = 0;
fs::path folder;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads the request head (bounded in size and time), sends the answer, closes.
void answerOnce(const std::string& answer) {
    pollfd waiting{listener, POLLIN, 0};
    if (poll(&waiting, 1, 5000) != 1) return;
    const int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd readable{connection, POLLIN, 0};
        if (poll(&readable, 1, 5000) != 1) break;
        const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t sent = 0;
    while (sent < answer.size()) {
        const ssize_t n = send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    shutdown(connection, SHUT_RDWR);
    close(connection);
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/pellmora-download-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    folder = pattern;
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    port = ntohs(address.sin_port);
    std::atexit([] { fs::remove_all(folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool resumed = data[0] & 1;
    const std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);
    const fs::path file = folder / "object.part";
    fs::remove(file);
    if (resumed) std::ofstream(file, std::ios::binary) << partial;

    std::thread server(answerOnce, answer);
    const std::atomic<bool> cancel{false};
    std::string failure;
    try {
        pel::updates::detail::download("http://127.0.0.1:" + std::to_string(port) + "/objects/x", file,
                                       objectSize, {}, cancel, true);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    server.join();

    const bool exists = fs::exists(file);
    const std::string kept = exists ? contents(file) : std::string();
    if (kept.size() > objectSize) std::abort();
    const bool refusedBeforeBody = startsWith(failure, "Réponse de reprise invalide.") ||
                                   startsWith(failure, "Téléchargement refusé (HTTP ") ||
                                   startsWith(failure, "Serveur injoignable.");
    if (refusedBeforeBody && (exists != resumed || (resumed && kept != partial))) std::abort();
    return 0;
}
