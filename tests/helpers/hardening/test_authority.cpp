#include "tests/helpers/hardening/test_authority.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace pel::test {

namespace {

// Runs through the shell after cd into `folder`, so the relative file names land there. Any
// nonzero status throws with the accumulated log.
void openssl(const std::string& arguments, const fs::path& folder) {
    const std::string command = "cd '" + folder.string() + "' && openssl " + arguments +
                                " >>openssl.log 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("openssl failed: " + readFile(folder / "openssl.log"));
}

// A new P-256 EC key for each request; -nodes leaves it unencrypted, so nginx can load it without
// a passphrase.
constexpr const char* key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

}  // namespace

TestAuthority makeTestAuthority(const fs::path& folder) {
    fs::create_directories(folder);
    writeFile(folder / "server.ext",
              "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
              "basicConstraints=CA:FALSE\n"
              "extendedKeyUsage=serverAuth\n");
    // The CA:TRUE and keyCertSign extensions let this certificate act as the issuer when the
    // server certificate is verified.
    openssl(std::string("req -x509 ") + key +
                " -keyout authority.key -out authority.crt -days 2 -subj '/CN=Pellmora Test Authority'"
                " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign",
            folder);
    openssl(std::string("req ") + key + " -keyout server.key -out server.csr -subj '/CN=localhost'", folder);
    // -CAcreateserial writes a serial file beside the authority, which x509 -req needs to sign.
    openssl("x509 -req -in server.csr -CA authority.crt -CAkey authority.key -CAcreateserial"
            " -out server.crt -days 2 -extfile server.ext",
            folder);
    // Carries the same subject names as the server certificate, so a refusal can only come from
    // its unknown issuer.
    openssl(std::string("req -x509 ") + key +
                " -keyout stranger.key -out stranger.crt -days 2 -subj '/CN=localhost'"
                " -addext subjectAltName=DNS:localhost,IP:127.0.0.1",
            folder);
    return {folder / "authority.crt", folder / "server.crt", folder / "server.key",
            folder / "stranger.crt", folder / "stranger.key"};
}

}  // namespace pel::test
