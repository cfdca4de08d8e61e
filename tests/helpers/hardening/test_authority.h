// A certificate authority made for one test, and server certificates for
// "localhost" and 127.0.0.1: one it signed, one self-signed that nobody trusts.
#pragma once

#include <filesystem>

namespace pel::test {

struct TestAuthority {
    std::filesystem::path certificate;        // the authority's own certificate
    std::filesystem::path serverCertificate;  // signed by the authority
    std::filesystem::path serverKey;
    std::filesystem::path strangerCertificate;  // self-signed
    std::filesystem::path strangerKey;
};

// Writes every file into `folder` with the openssl program; throws when it fails.
TestAuthority makeTestAuthority(const std::filesystem::path& folder);

}  // namespace pel::test
