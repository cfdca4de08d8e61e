// The client against nginx over TLS: it installs and resumes without the local-HTTP
// switch, refuses a certificate from an authority it does not trust, and refuses
// plain HTTP unless allowed. Only the launcher's own mount namespace sees the test
// authority as the machine's trust store, so nothing outside the test changes.
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "tests/helpers/hardening/hardening_fixture.h"
#include "tests/helpers/hardening/nginx_server.h"
#include "tests/helpers/hardening/test_authority.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace pel::test {
namespace {

// The bundle path that is bind-mounted over inside the launcher's namespace.
constexpr const char* systemBundle = "/etc/ssl/certs/ca-certificates.crt";

class Https : public HardeningTest {
protected:
    void SetUp() override {
        // Both unshare -m and the bind mount need root, so the test is skipped rather than failed.
        if (geteuid() != 0) GTEST_SKIP() << "a private trust store needs a mount namespace (root)";
        ASSERT_TRUE(NginxServer::available()) << "nginx is missing: run scripts/setup";
        authority = makeTestAuthority(temp / "authority");
        // nginx serves the same tree that publishGame writes into, so every release the test
        // publishes is reachable over all three ports.
        nginx = std::make_unique<NginxServer>(tree.path(), authority);
    }

    // The launcher in a mount namespace of its own where the system's bundle is the
    // test authority's certificate.
    LauncherResult launcherTrustingTheTestAuthority(const std::vector<std::string>& arguments) {
        // unshare -m starts sh in a new mount namespace. "sh" becomes $0 and the authority
        // certificate becomes $1. The script bind-mounts $1 over the system bundle, shifts it
        // away, then execs the launcher with the remaining arguments. The mount exists only in
        // that namespace, and it vanishes when the launcher exits.
        std::vector<std::string> words = {
            "-m", "--", "sh", "-c",
            "mount --bind \"$1\" " + std::string(systemBundle) + " && shift && exec \"$@\"", "sh",
            authority.certificate.string(), builtLauncher().string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        ChildProcess child("unshare", words, home());
        // Returns the launcher's exit code, since exec replaced the shell.
        const int code = child.wait(std::chrono::seconds(120));
        return {code, child.out(), child.err()};
    }

    // The same as installArguments, but without --allow-local-http and with a caller-chosen URL.
    std::vector<std::string> over(const std::string& url) const {
        return {"--install", "--no-self-update", "--state", state().string(), "--url", url};
    }

    TestAuthority authority;
    std::unique_ptr<NginxServer> nginx;
};

TEST_F(Https, InstallsAndResumesARangeFromATrustedServer) {
    const json manifest = publishGame("t0", 2, 1 << 20);
    // Dereferenced without an end check; bulkyGameFiles always adds pack1 when there are at least
    // 2 packs.
    const json& pack = *std::find_if(manifest.at("files").begin(), manifest.at("files").end(),
                                     [](const json& entry) { return entry.at("path") == "data/pack1.bin"; });
    const std::string sha256 = pack.at("sha256");
    const std::uint64_t size = pack.at("size");
    const std::string object = readFile(tree / "objects" / sha256);
    // Seeds the store with the first 300000 bytes as a partial object, so the launcher should
    // resume from there instead of starting over.
    writeFile(state() / "objects" / (sha256 + ".part"), object.substr(0, 300000));

    const LauncherResult result =
        launcherTrustingTheTestAuthority(over("https://localhost:" + std::to_string(nginx->trustedPort())));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(soundInstallation(state(), {manifest.at("revision")}, false), "");

    bool resumed = false;
    for (const ServedRequest& request : nginx->requests(nginx->trustedPort())) {
        if (request.target != "/objects/" + sha256) continue;
        EXPECT_EQ(request.status, 206);
        EXPECT_EQ(request.range, "bytes=300000-");
        // With a 1 MiB pack, 1048576 - 300000 = 748576 bytes must be sent.
        EXPECT_EQ(request.bodyBytes, size - 300000);
        resumed = true;
    }
    // Fails if the pack was never requested, which would make the loop above check nothing.
    EXPECT_TRUE(resumed);
}

TEST_F(Https, RefusesACertificateFromAnUnknownAuthority) {
    // The stranger port presents a self-signed certificate. The refusal must come from its issuer,
    // because its name matches localhost.
    publishGame("t1", 1, 4096);
    const LauncherResult result =
        launcherTrustingTheTestAuthority(over("https://localhost:" + std::to_string(nginx->strangerPort())));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "Serveur injoignable. Vérifiez la connexion Internet.\n");
    // Verification fails during the TLS handshake, so nginx logs no HTTP request.
    EXPECT_TRUE(nginx->requests(nginx->strangerPort()).empty());
    EXPECT_FALSE(fs::exists(state() / "current.json"));
}

TEST_F(Https, RefusesPlainHttpUnlessAllowed) {
    const json manifest = publishGame("t2", 1, 4096);
    // The plain port, addressed by IP over http.
    const std::string plain = "http://127.0.0.1:" + std::to_string(nginx->plainPort());
    const LauncherResult refused = launcherTrustingTheTestAuthority(over(plain));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "Une adresse HTTPS est requise.\n");
    // The refusal happens before any connection, so the plain port's log stays empty.
    EXPECT_TRUE(nginx->requests(nginx->plainPort()).empty());

    std::vector<std::string> allowed = over(plain);
    // The same URL with the switch added must install normally.
    allowed.push_back("--allow-local-http");
    const LauncherResult installed = launcherTrustingTheTestAuthority(allowed);
    EXPECT_EQ(installed.exitCode, 0) << installed.err;
    EXPECT_EQ(soundInstallation(state(), {manifest.at("revision")}, false), "");
}

}  // namespace
}  // namespace pel::test
