// SHA-256 on Windows: the system's CNG (bcrypt.dll).
#include "platform/sha256_digest.h"

#include <algorithm>
#include <cstddef>

#include <windows.h>

#include <bcrypt.h>

namespace platform {

namespace {

bool succeeded(NTSTATUS status)
{
    return status >= 0;
}

} // namespace

struct Sha256Digest::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State()
    {
        if (hash != nullptr)
            BCryptDestroyHash(hash);
        if (algorithm != nullptr)
            BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256Digest::Sha256Digest() : state_(std::make_unique<State>())
{
    // Without a buffer of its own the hash object lives in memory CNG manages (Windows 7 and later).
    if (!succeeded(BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !succeeded(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0)))
        throw DigestError("CNG could not start a SHA-256");
}

Sha256Digest::~Sha256Digest() = default;

void Sha256Digest::add(std::string_view bytes)
{
    // CNG takes a ULONG's worth at a time.
    constexpr std::size_t most = 1u << 30;
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), most);
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        if (!succeeded(BCryptHashData(state_->hash, data, static_cast<ULONG>(piece), 0)))
            throw DigestError("CNG could not hash a block");
        bytes.remove_prefix(piece);
    }
}

Sha256Digest::Value Sha256Digest::finish()
{
    Value digest{};
    if (!succeeded(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0)))
        throw DigestError("CNG could not end a SHA-256");
    return digest;
}

} // namespace platform
