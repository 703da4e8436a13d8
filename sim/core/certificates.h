// The simulator's private test certificate authority and its server certificate for
// "localhost" and "127.0.0.1". Clients trust the authority through SSL_CERT_FILE.
#pragma once

#include "core/test_certificates.h"

#include <filesystem>

namespace sim {

using CertificateError = test_certificates::CertificateError;
using CertificateFiles = test_certificates::Files; // ca.pem, server.pem, server.key

// Creates the authority and the server certificate in the folder unless all three files are
// already there; the authority's key is never written, so nothing else can be signed with it.
CertificateFiles ensure_certificates(const std::filesystem::path& folder);

} // namespace sim
