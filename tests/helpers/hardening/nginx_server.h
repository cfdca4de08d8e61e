// nginx serving a release tree on 127.0.0.1: over TLS with the authority's server
// certificate, over TLS with a stranger's certificate, and over plain HTTP, each on
// a free port. Its access log gives, per request, the target, the status, the Range
// asked and the body bytes sent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/helpers/hardening/child_process.h"
#include "tests/helpers/hardening/test_authority.h"
#include "tests/support/temp_dir.h"

namespace pel::test {

struct ServedRequest {
    std::string target;
    int status;
    std::string range;
    std::uint64_t bodyBytes;
};

class NginxServer {
public:
    NginxServer(const std::filesystem::path& tree, const TestAuthority& authority);
    ~NginxServer();

    static bool available();

    int trustedPort() const { return trusted_; }
    int strangerPort() const { return stranger_; }
    int plainPort() const { return plain_; }
    // Requests logged on one port so far.
    std::vector<ServedRequest> requests(int port) const;

private:
    TempDir work_;
    int trusted_ = 0;
    int stranger_ = 0;
    int plain_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace pel::test
