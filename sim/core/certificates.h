// The simulator's private test certificate authority and its server certificate for
// "localhost" and "127.0.0.1". Clients trust the authority through SSL_CERT_FILE.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace sim {

class CertificateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CertificateFiles {
    std::filesystem::path authority;   // ca.pem: what clients trust
    std::filesystem::path certificate; // server.pem
    std::filesystem::path key;         // server.key, readable by the owner only
};

// Creates the authority and the server certificate in the folder unless all three files are
// already there; the authority's key is never written, so nothing else can be signed with it.
CertificateFiles ensure_certificates(const std::filesystem::path& folder);

} // namespace sim
