/*
 * Runs a single foreground nginx process for one test, from a configuration written into a private
 * work directory. It has three loopback server blocks on distinct ports, all rooted at the release
 * tree. The constructor returns only after all three ports accept connections, and throws with the
 * error log if they don't. Each port writes its own access log in a fixed format, which requests()
 * parses back into ServedRequest records.
 */
#include "tests/helpers/hardening/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/update_server.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace pel::test {

namespace {

constexpr const char* nginx = "/usr/sbin/nginx";

// Opens a TCP connection to loopback and closes the socket whatever the result. If socket() itself
// fails, connect on -1 fails too, so this returns false.
bool accepts(int port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return connected;
}

std::string serverBlock(int port, const std::string& tls, const fs::path& tree, const fs::path& log) {
    return "  server {\n    listen 127.0.0.1:" + std::to_string(port) + tls + ";\n" +
           "    access_log " + log.string() + " served;\n" +
           "    root " + tree.string() + ";\n" + "  }\n";
}

}  // namespace

bool NginxServer::available() { return fs::exists(nginx); }

NginxServer::NginxServer(const fs::path& tree, const TestAuthority& authority) {
    trusted_ = closedPort();
    // Redraws until the three ports differ, because two server blocks on one port would break the
    // configuration.
    do stranger_ = closedPort(); while (stranger_ == trusted_);
    do plain_ = closedPort(); while (plain_ == trusted_ || plain_ == stranger_);
    const fs::path work = work_.path();
    fs::create_directories(work / "temp");
    std::ostringstream config;
    // daemon off and master_process off keep nginx as this one child process. The temp paths keep
    // everything nginx writes inside the work directory.
    config << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << (work / "nginx.pid").string()
           << ";\nerror_log " << (work / "error.log").string() << ";\n"
           << "events { worker_connections 64; }\nhttp {\n"
           << "  log_format served '$uri $status \"$http_range\" $body_bytes_sent';\n"
           << "  client_body_temp_path " << (work / "temp").string() << ";\n"
           << "  proxy_temp_path " << (work / "temp").string() << ";\n"
           << "  fastcgi_temp_path " << (work / "temp").string() << ";\n"
           << "  uwsgi_temp_path " << (work / "temp").string() << ";\n"
           << "  scgi_temp_path " << (work / "temp").string() << ";\n"
           << "  default_type application/octet-stream;\n"
           << "  ssl_protocols TLSv1.2 TLSv1.3;\n"
           << serverBlock(trusted_,
                          " ssl;\n    ssl_certificate " + authority.serverCertificate.string() +
                              ";\n    ssl_certificate_key " + authority.serverKey.string(),
                          tree, work / (std::to_string(trusted_) + ".log"))
           << serverBlock(stranger_,
                          " ssl;\n    ssl_certificate " + authority.strangerCertificate.string() +
                              ";\n    ssl_certificate_key " + authority.strangerKey.string(),
                          tree, work / (std::to_string(stranger_) + ".log"))
           << serverBlock(plain_, "", tree, work / (std::to_string(plain_) + ".log")) << "}\n";
    writeFile(work / "nginx.conf", config.str());
    // -p sets the prefix and -e the error log, so errors raised before the configuration is read
    // still land in work/error.log.
    process_ = std::make_unique<ChildProcess>(
        nginx,
        std::vector<std::string>{"-p", work.string(), "-e", (work / "error.log").string(), "-c",
                                 (work / "nginx.conf").string()},
        work / "home");
    // Polls every 10 ms for up to 20 seconds, until all three ports accept.
    const auto deadline = steady_clock::now() + seconds(20);
    while (!(accepts(trusted_) && accepts(stranger_) && accepts(plain_))) {
        if (steady_clock::now() > deadline)
            throw std::runtime_error("nginx did not start: " + readFile(work / "error.log"));
        std::this_thread::sleep_for(milliseconds(10));
    }
}

NginxServer::~NginxServer() { process_.reset(); }

// A missing log file gives an empty result, as for a port that served nothing.
std::vector<ServedRequest> NginxServer::requests(int port) const {
    std::vector<ServedRequest> result;
    std::ifstream in(work_.path() / (std::to_string(port) + ".log"));
    std::string target, range;
    int status = 0;
    std::uint64_t bytes = 0;
    // '$uri $status "$http_range" $body_bytes_sent'; an absent range logs "-".
    while (in >> target >> status >> range >> bytes) {
        // Strips the quotes the format adds: "\"bytes=300000-\"" becomes bytes=300000-, and
        // "\"-\"" becomes -.
        if (range.size() >= 2) range = range.substr(1, range.size() - 2);
        if (range == "-") range.clear();
        result.push_back({target, status, range, bytes});
    }
    return result;
}

}  // namespace pel::test
