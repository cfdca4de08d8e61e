// SHA-256 on OpenSSL's EVP interface, which uses the processor's SHA extensions
// where present.
#include "platform/sha256.h"

#include <openssl/evp.h>

namespace pel::platform {

namespace {

// The context is stored as void* so the header needs no OpenSSL include; this casts it back.
EVP_MD_CTX* context(void* handle) { return static_cast<EVP_MD_CTX*>(handle); }

}  // namespace

Sha256::Sha256() {
    EVP_MD_CTX* created = EVP_MD_CTX_new();
    if (created == nullptr) return;
    // If setup fails, context_ stays null, so ready() is false and update and finish both return
    // false.
    if (EVP_DigestInit_ex(created, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(created);
        return;
    }
    context_ = created;
}

// EVP_MD_CTX_free accepts null, which covers a failed construction.
Sha256::~Sha256() { EVP_MD_CTX_free(context(context_)); }

bool Sha256::update(const void* data, std::size_t size) {
    return ready() && !finished_ && EVP_DigestUpdate(context(context_), data, size) == 1;
}

bool Sha256::finish(Sha256Bytes& digest) {
    if (!ready() || finished_) return false;
    // finished_ is set before finalising, so no update is accepted afterwards even when the final
    // step fails.
    finished_ = true;
    unsigned int length = 0;
    return EVP_DigestFinal_ex(context(context_), digest.data(), &length) == 1 &&
           length == digest.size();
}

}  // namespace pel::platform
