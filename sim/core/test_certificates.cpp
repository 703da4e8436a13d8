/*
 * Builds a certificate authority and a server certificate in memory with OpenSSL and writes them,
 * with the server's key, as PEM files. Both certificates go through the same steps: new_key,
 * new_certificate, the issuer name, add_extension, then sign, which has to come last because the
 * signature covers everything set before it. The server certificate takes its issuer name, its
 * authority key identifier and its signature from the authority, so the authority is completed
 * first. Failures found by check end the work with a CertificateError.
 */
#include "core/test_certificates.h"

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace fs = std::filesystem;

namespace test_certificates {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what)
{
    if (!ok)
        throw CertificateError(std::string("Cannot create the test certificates: ") + what);
}

Key new_key()
{
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    check(key != nullptr, "key generation failed");
    return key;
}

// Parses value in the syntax of OpenSSL's configuration files, where a leading "critical," marks
// the extension as critical. The context gives the parser both certificates: "hash" is computed
// from the public key of cert and "keyid" is taken from the issuer's subject key identifier, so
// these must be set beforehand.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "bad certificate extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

void add_name_entry(X509_NAME* name, const char* field, const std::string& value)
{
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                               -1, -1, 0);
}

// Signs the certificate so that both integers of the signature take the curve's full 32 bytes.
// Wine's certificate chain check misreads a shorter one (one signature in about a hundred) and
// calls the chain's signature invalid, so a Windows program under Wine would refuse the simulator
// now and then. ECDSA signs with a fresh random number each time, so signing again gives a
// full-length signature within a few tries.
void sign(X509* cert, EVP_PKEY* key)
{
    // An integer below 2^248 fits in 31 bytes or fewer, which happens to about 1 in 256; with two
    // integers about 1 signature in 128 is turned down. Each round replaces the signature in the
    // certificate.
    for (int attempt = 0; attempt < 100; ++attempt) {
        check(X509_sign(cert, key, EVP_sha256()) > 0, "signing failed");
        const ASN1_BIT_STRING* signature = nullptr;
        X509_get0_signature(&signature, nullptr, cert);
        // The bytes stay the certificate's own. d2i_ECDSA_SIG moves the pointer it is given, so it
        // gets this local one.
        const unsigned char* der = ASN1_STRING_get0_data(signature);
        std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> parts(
            d2i_ECDSA_SIG(nullptr, &der, ASN1_STRING_length(signature)), &ECDSA_SIG_free);
        check(parts != nullptr, "unreadable signature");
        if (BN_num_bytes(ECDSA_SIG_get0_r(parts.get())) == 32 && BN_num_bytes(ECDSA_SIG_get0_s(parts.get())) == 32)
            return;
    }
    check(false, "no full-length signature in 100 tries");
}

// The result has no issuer name, extensions or signature yet; the caller adds them in that order.
Cert new_certificate(EVP_PKEY* key, const std::string& organisation, const std::string& common_name,
                     const Period& period)
{
    Cert cert(X509_new(), &X509_free);
    check(cert != nullptr, "out of memory");
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "no random serial number");
    // A serial number must be positive. With the top bit clear (0xff becomes 0x7f), DER needs no
    // leading zero byte and the number stays within 16 bytes.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // Both limits are offsets from the current time: a start of -3600 makes the certificate valid
    // since an hour ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(period.starts.count()));
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(period.ends.count()));
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    if (!organisation.empty())
        add_name_entry(name, "O", organisation);
    add_name_entry(name, "CN", common_name);
    return cert;
}

void write_pem(const fs::path& path, const auto& write)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr, "cannot write a certificate file");
    const bool ok = write(file) == 1;
    // fclose stands first so that the file is closed even when write failed; its result also tells
    // of buffered data that could not be written.
    check(std::fclose(file) == 0 && ok, "cannot write a certificate file");
}

} // namespace

void write_certificates(const Request& request, const Files& files)
{
    Key authority_key = new_key();
    Cert authority =
        new_certificate(authority_key.get(), request.organisation, request.authority_name, request.authority_period);
    X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get()));
    add_extension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server certificate's "keyid" is copied from this extension, so it has to exist before
    // that one is added.
    add_extension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
    sign(authority.get(), authority_key.get());

    Key server_key = new_key();
    Cert server = new_certificate(server_key.get(), request.organisation, request.server_name, request.server_period);
    X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get()));
    add_extension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(server.get(), authority.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_extension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
    add_extension(server.get(), authority.get(), NID_subject_alt_name, request.alternative_names);
    add_extension(server.get(), authority.get(), NID_subject_key_identifier, "hash");
    add_extension(server.get(), authority.get(), NID_authority_key_identifier, "keyid");
    sign(server.get(), authority_key.get());

    // With no cipher and no passphrase given, the key is stored unencrypted.
    write_pem(files.key, [&](FILE* f) {
        return PEM_write_PrivateKey(f, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    fs::permissions(files.key, fs::perms::owner_read | fs::perms::owner_write);
    write_pem(files.certificate, [&](FILE* f) { return PEM_write_X509(f, server.get()); });
    write_pem(files.authority, [&](FILE* f) { return PEM_write_X509(f, authority.get()); });
}

} // namespace test_certificates
