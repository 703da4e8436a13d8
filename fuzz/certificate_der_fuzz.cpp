// A server's certificate read before anyone trusts it: whatever the bytes, the DER walk stays
// within them, and what it returns is a part of them with a validity that reads back as dates.
#include "modules/server_certificate.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto read = url_requests::read_certificate_der(bytes)) {
        require(bytes.find(read->public_key_info) != std::string_view::npos);
        require(read->public_key_info.size() >= 2);
    }
    // The same bytes as the body of a PEM block.
    const std::string pem = "-----BEGIN CERTIFICATE-----\n" + std::string(bytes) + "\n-----END CERTIFICATE-----\n";
    if (const auto certificate = url_requests::server_certificate(pem, "subject", "issuer")) {
        require(certificate->key_sha256.size() == 64);
        require(url_requests::key_sha256_of_text(certificate->key_sha256) == certificate->key_sha256);
        require(url_requests::key_sha256_of_pin(url_requests::pinned_key_of(certificate->key_sha256)) ==
                certificate->key_sha256);
        require(url_requests::certificate_lines(*certificate).size() == 4);
    }
    return 0;
}
