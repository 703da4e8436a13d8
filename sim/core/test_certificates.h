// Certificates for the simulator and the tests: a throwaway certificate authority and one server
// certificate it signs, written as PEM files. The authority's key is never written, so nothing
// else can be signed with it; clients trust the authority through SSL_CERT_FILE.
#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace test_certificates {

class CertificateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// When a certificate is valid, counted from now; a negative count lies in the past.
struct Period {
    std::chrono::seconds starts;
    std::chrono::seconds ends;
};

struct Request {
    std::string authority_name; // the authority's common name
    std::string organisation;   // of both certificates; empty: none
    Period authority_period;
    Period server_period;
    std::string server_name = "localhost";                        // the server certificate's common name
    std::string alternative_names = "DNS:localhost,IP:127.0.0.1"; // the names a client checks
};

struct Files {
    std::filesystem::path authority;   // what clients trust
    std::filesystem::path certificate; // the server's
    std::filesystem::path key;         // the server's, readable by the owner only
};

// Makes the authority and the server certificate and writes them; the authority last, so that
// a folder holding it holds the other two. Throws CertificateError naming what failed.
void write_certificates(const Request& request, const Files& files);

} // namespace test_certificates
