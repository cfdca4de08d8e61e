// An incremental SHA-256 digest from the system's cryptographic library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pel::platform {

using Sha256Bytes = std::array<std::uint8_t, 32>;

// One digest computation. Each step reports whether the library carried it out, so
// callers can name the step that failed in their own words.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Whether the algorithm and the digest state could be set up.
    bool ready() const { return context_ != nullptr; }
    bool update(const void* data, std::size_t size);
    // Ends the computation; no further update is accepted afterwards.
    bool finish(Sha256Bytes& digest);

private:
    void* context_ = nullptr;
    bool finished_ = false;
};

}  // namespace pel::platform
