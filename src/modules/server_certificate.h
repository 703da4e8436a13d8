// A server's certificate as the user is shown it before trusting it, and the SHA-256 of its
// public key, which is what a trusted certificate is pinned by. The certificate comes from a
// server nobody vouches for: it is read with a bounded walk over its DER form, nothing else.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url_requests {

struct ServerCertificate {
    std::string subject; // as the TLS library words it; shown, never obeyed
    std::string issuer;
    std::chrono::sys_seconds not_before{};
    std::chrono::sys_seconds not_after{};
    std::string key_sha256; // 64 lower-case hexadecimal digits: SHA-256 of the SubjectPublicKeyInfo
};

// What the DER form of a certificate says: its period of validity and its public key
// (SubjectPublicKeyInfo, whole). Nothing when it is not a certificate this walk can read.
struct CertificateDer {
    std::chrono::sys_seconds not_before{};
    std::chrono::sys_seconds not_after{};
    std::string public_key_info;
};
std::optional<CertificateDer> read_certificate_der(std::string_view der);

// The bytes of the first certificate in PEM text; nothing when there is none.
std::optional<std::string> der_of_pem(std::string_view pem);

// The certificate from its PEM text and the names the TLS library gave; nothing when unreadable.
std::optional<ServerCertificate> server_certificate(std::string_view pem, std::string subject, std::string issuer);

// "AB:CD:..." for 64 hexadecimal digits: the form users compare with what others show.
std::string fingerprint_text(std::string_view key_sha256);

// A fingerprint as a user types it: hexadecimal in any case, pairs maybe parted by colons or
// blanks. The 64 lower-case digits, or nothing when it is not a SHA-256.
std::optional<std::string> key_sha256_of_text(std::string_view text);

// libcurl's pin for the key: "sha256//" and the base64 of the digest.
std::string pinned_key_of(std::string_view key_sha256);
// The 64 hexadecimal digits back from a pin; nothing when it is not one.
std::optional<std::string> key_sha256_of_pin(std::string_view pin);

// The lines that show the certificate, each indented by four blanks: subject, issuer,
// validity (UTC) and the fingerprint of its key.
std::vector<std::string> certificate_lines(const ServerCertificate& certificate);

enum class CertificateValidity { current, expired, not_yet_valid };
CertificateValidity validity_at(const ServerCertificate& certificate, std::chrono::sys_seconds now);

} // namespace url_requests
