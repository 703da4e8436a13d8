// The system's SHA-256 fed piece by piece, behind platform/sha256.h; one implementation per system
// (sha256_posix.cpp, sha256_windows.cpp).
#pragma once

#include <array>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace platform {

// The system's library refused to start, take or end a hash (it has none, or is out of memory).
class DigestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Sha256Digest {
public:
    using Value = std::array<unsigned char, 32>;

    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest&) = delete;
    Sha256Digest& operator=(const Sha256Digest&) = delete;

    void add(std::string_view bytes);
    // The digest of everything added; nothing is added after it.
    Value finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform
