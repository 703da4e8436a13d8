// SHA-256 on macOS and the other POSIX systems: OpenSSL's libcrypto, which libcurl brings there.
#include "platform/sha256_digest.h"

#include <openssl/evp.h>

namespace platform {

struct Sha256Digest::State {
    EVP_MD_CTX* context = nullptr;
    // EVP_MD_CTX_free accepts null, so a State whose context was never made is destroyed without a
    // check.
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256Digest::Sha256Digest() : state_(std::make_unique<State>())
{
    // state_ already owns the State here, so a throw below still frees the context, though
    // ~Sha256Digest does not run for a half-built object.
    state_->context = EVP_MD_CTX_new();
    if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        throw DigestError("libcrypto could not start a SHA-256");
}

// Defaulted here because unique_ptr can delete State only where its definition is known.
Sha256Digest::~Sha256Digest() = default;

void Sha256Digest::add(std::string_view bytes)
{
    if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1)
        throw DigestError("libcrypto could not hash a block");
}

Sha256Digest::Value Sha256Digest::finish()
{
    Value digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size())
        throw DigestError("libcrypto could not end a SHA-256");
    return digest;
}

} // namespace platform
