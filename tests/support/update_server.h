// The local update server (tools/update_server.py) as a test fixture: a real HTTP
// server on 127.0.0.1, started as a child process on a free port and stopped when
// the object goes. The script's header documents routes, replies and faults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace pel::test {

// One request as the server received it.
struct ServerRequest {
    std::string method;
    std::string path;   // raw request target, base path and query included
    std::string route;  // the path below the base path, without the query
    nlohmann::json headers;  // names in lower case
    std::string body;

    // The header's value, or "" when it was not sent.
    std::string header(const std::string& lowerCaseName) const;
};

class UpdateServer {
public:
    struct Options {
        // Folder served as the release tree; empty = a private folder (see tree()).
        std::filesystem::path tree;
        // Optional base path such as "/pellmora-desktop".
        std::string basePath;
        // Statistics answered like the demo server, storing what arrives in `store`.
        bool realStatistics = false;
        std::filesystem::path store;
        // PEM certificate and key: the server speaks HTTPS. The control routes
        // (faults, scripted answers, reset, byte count) need plain HTTP.
        std::filesystem::path certificate;
        std::filesystem::path key;
    };

    UpdateServer();
    explicit UpdateServer(Options options);
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    // "http://127.0.0.1:<port>" (or "https://…") followed by the base path.
    std::string url() const;
    int port() const { return port_; }
    const std::filesystem::path& tree() const { return tree_; }

    // Faults apply to one route (the path below the base path, e.g. "/objects/<sha256>").
    void setFault(const std::string& route, const nlohmann::json& fault);
    void clearFault(const std::string& route);
    // Queues one answer for a statistics route (used once, in order).
    void scriptReply(const std::string& route, const nlohmann::json& reply, int status = 200);
    void scriptRawReply(const std::string& route, int status, const std::string& body);
    // Answer used for the route whenever its queue is empty.
    void setDefaultReply(const std::string& route, const nlohmann::json& reply, int status = 200);
    // Clears faults, queued and default answers and the byte counter.
    void reset();

    // Every request received so far (optionally only those of one route), in order.
    std::vector<ServerRequest> requests() const;
    std::vector<ServerRequest> requests(const std::string& route) const;
    void clearRequests();
    // Body bytes written to clients since the start or the last reset().
    std::uint64_t bodyBytesSent() const;

private:
    nlohmann::json control(const std::string& method, const std::string& name,
                           const nlohmann::json& body) const;

    std::unique_ptr<TempDir> work_;
    std::unique_ptr<TempDir> ownTree_;
    std::filesystem::path tree_;
    std::string basePath_;
    bool tls_ = false;
    int pid_ = -1;
    int port_ = 0;
};

// Writes a self-signed certificate for 127.0.0.1 and its key (PEM), with openssl.
void writeSelfSignedCertificate(const std::filesystem::path& certificate,
                                const std::filesystem::path& key);

// A loopback port on which nothing listens (bound a moment ago, then released).
int closedPort();

// Path of tools/update_server.py in the source tree.
std::filesystem::path updateServerScript();

}  // namespace pel::test
