/*
 * Runs tools/update_server.py under python3 as a child process and talks to it in two ways.
 * Settings such as faults and scripted replies go through its /_control/ routes over a plain
 * loopback HTTP/1.1 socket. The record of received requests is read back from a JSON-lines log
 * that the script writes into this object's private work folder. The constructor passes the tree,
 * port-file and log paths, then polls the port file until the script publishes its port, so url(),
 * the control calls and requests() all rely on that start-up. The destructor kills and reaps the
 * child, and then the TempDirs remove their folders.
 */
#include "tests/support/update_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Declared here so that posix_spawnp can hand the child this process's environment.
extern char** environ;

namespace pel::test {

namespace {

// Plain HTTP/1.1 exchange with the server's control routes; the answer's body.
std::string exchange(int port, const std::string& method, const std::string& target,
                     const std::string& body) {
    // One connection per call. "Connection: close" lets the read loop below end when the server
    // closes its side.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("update server: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Ten-second send and receive timeouts keep a stuck server from hanging the test. A timed-out
    // recv returns a negative value and ends the read loop just as a close does.
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        throw std::runtime_error("update server: cannot connect to control route");
    }
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                          "Content-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < request.size();) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE
        // in the test process.
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            close(fd);
            throw std::runtime_error("update server: control request not sent");
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    // Only an answer whose status line starts with "HTTP/1.1 200" is accepted. The body is
    // everything after the blank line that ends the headers, taken as it arrived with no chunked
    // decoding.
    auto head = answer.find("\r\n\r\n");
    if (answer.rfind("HTTP/1.1 200", 0) != 0 || head == std::string::npos)
        throw std::runtime_error("update server: control route refused: " + target);
    return answer.substr(head + 4);
}

ServerRequest parseRequest(const nlohmann::json& line) {
    const auto& route = line.at("route");
    // A route that is not a string in the log line, such as JSON null, becomes "", so requests("")
    // is how such lines are selected.
    return {line.at("method"), line.at("path"), route.is_string() ? route.get<std::string>() : "",
            line.at("headers"), line.at("body")};
}

}  // namespace

std::string ServerRequest::header(const std::string& lowerCaseName) const {
    auto found = headers.find(lowerCaseName);
    // The lookup is exact, so callers must pass the name in lower case as the log stores it.
    return found == headers.end() ? std::string() : found->get<std::string>();
}

void writeSelfSignedCertificate(const std::filesystem::path& certificate,
                                const std::filesystem::path& key) {
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                                " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                key.string() + "' -out '" + certificate.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl cannot make a certificate");
}

int closedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the kernel choose a free port, and getsockname reads it back. Closing
    // the socket releases the port, so nothing listens there until some other socket takes it.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free loopback port");
    close(fd);
    return ntohs(address.sin_port);
}

std::filesystem::path updateServerScript() {
    return std::filesystem::path(PEL_SOURCE_DIR) / "tools" / "update_server.py";
}

UpdateServer::UpdateServer() : UpdateServer(Options{}) {}

UpdateServer::UpdateServer(Options options)
    : work_(std::make_unique<TempDir>()), basePath_(options.basePath),
      tls_(!options.certificate.empty()) {
    // With no tree given, the server serves a folder owned by this object and deleted with it.
    if (options.tree.empty()) {
        ownTree_ = std::make_unique<TempDir>();
        tree_ = ownTree_->path();
    } else {
        tree_ = options.tree;
    }
    const auto portFile = work_->path() / "port";
    std::vector<std::string> arguments = {
        "python3", updateServerScript().string(), "--tree", tree_.string(),
        "--port-file", portFile.string(), "--log", (work_->path() / "requests.jsonl").string()};
    // Optional flags are appended only when set, so the script's own defaults apply otherwise.
    if (!basePath_.empty()) arguments.insert(arguments.end(), {"--base", basePath_});
    if (options.realStatistics)
        arguments.insert(arguments.end(), {"--statistics", "real", "--store", options.store.string()});
    if (tls_)
        arguments.insert(arguments.end(), {"--certificate", options.certificate.string(), "--key",
                                           options.key.string()});
    // argv points into the strings of `arguments`, which must stay alive and unchanged until
    // posix_spawnp has returned.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output, descriptor 1, goes to /dev/null while its standard error stays
    // inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp searches PATH for python3 and reports failure through its return value, not
    // errno.
    int error = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("update server: python3 cannot be started");
    pid_ = pid;

    // Polls every 10 ms for up to 15 s. A missing or half-written port file makes the read fail or
    // yield 0, and the loop simply tries again. A child that has already exited is reaped and
    // start-up fails at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(portFile);
        if (in >> port_ && port_ > 0) return;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("update server: the script ended at start-up");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child is killed and reaped here because the destructor does not run for an object whose
    // constructor threw.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("update server: no port after 15 s");
}

UpdateServer::~UpdateServer() {
    // SIGKILL gives the script no chance to react. Its log and port file go afterwards, when work_
    // is destroyed after this body.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string UpdateServer::url() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + basePath_;
}

nlohmann::json UpdateServer::control(const std::string& method, const std::string& name,
                                     const nlohmann::json& body) const {
    // A null body is sent as an empty body with Content-Length 0. The answer must be JSON, or
    // parse throws.
    std::string text = body.is_null() ? std::string() : body.dump();
    return nlohmann::json::parse(exchange(port_, method, "/_control/" + name, text));
}

void UpdateServer::setFault(const std::string& route, const nlohmann::json& fault) {
    control("POST", "fault", {{"route", route}, {"fault", fault}});
}

void UpdateServer::clearFault(const std::string& route) {
    // Clearing uses the same route as setting, with a null fault.
    control("POST", "fault", {{"route", route}, {"fault", nullptr}});
}

void UpdateServer::scriptReply(const std::string& route, const nlohmann::json& reply, int status) {
    // The reply is serialised here, so the script always receives the body as a string, as with
    // scriptRawReply.
    scriptRawReply(route, status, reply.dump());
}

void UpdateServer::scriptRawReply(const std::string& route, int status, const std::string& body) {
    control("POST", "reply", {{"route", route}, {"status", status}, {"body", body}});
}

void UpdateServer::setDefaultReply(const std::string& route, const nlohmann::json& reply,
                                   int status) {
    control("POST", "default", {{"route", route}, {"status", status}, {"body", reply.dump()}});
}

// Leaves the request log alone; clearRequests empties that.
void UpdateServer::reset() { control("POST", "reset", nullptr); }

std::uint64_t UpdateServer::bodyBytesSent() const {
    // at() throws if the stats answer has no "bodyBytes" field.
    return control("GET", "stats", nullptr).at("bodyBytes").get<std::uint64_t>();
}

std::vector<ServerRequest> UpdateServer::requests() const {
    std::vector<ServerRequest> result;
    // Before the script has logged anything, opening the file may fail, and the loop then yields
    // an empty list.
    std::ifstream in(work_->path() / "requests.jsonl", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // A line still being written is skipped; the server writes each one whole
        // before it answers, so every finished exchange is complete.
        auto parsed = nlohmann::json::parse(line, nullptr, false);
        // A complete line that lacks one of the fields read by parseRequest makes at() throw here.
        if (!parsed.is_discarded()) result.push_back(parseRequest(parsed));
    }
    return result;
}

std::vector<ServerRequest> UpdateServer::requests(const std::string& route) const {
    std::vector<ServerRequest> result;
    for (auto& request : requests())
        if (request.route == route) result.push_back(request);
    return result;
}

void UpdateServer::clearRequests() {
    // Opening the file with trunc empties it; the unnamed stream closes at the end of this
    // statement.
    std::ofstream(work_->path() / "requests.jsonl", std::ios::binary | std::ios::trunc);
}

}  // namespace pel::test
