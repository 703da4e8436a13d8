#include "core/certificates.h"

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace sim {

namespace {

struct KeyFree { void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); } };
struct CertFree { void operator()(X509* cert) const { X509_free(cert); } };
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what)
{
    if (!ok)
        throw CertificateError(std::string("Cannot create the test certificates: ") + what);
}

Key new_key()
{
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation failed");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "bad certificate extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

Cert new_certificate(EVP_PKEY* key, const char* common_name, long valid_days)
{
    Cert cert(X509_new());
    check(cert != nullptr, "out of memory");
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "no random serial number");
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), valid_days * 24L * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Zenthora Simulator"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    return cert;
}

// Signs the certificate so that both integers of the signature take the curve's full 32 bytes.
// Wine's certificate chain check misreads a shorter one (one signature in about a hundred) and
// calls the chain's signature invalid, so a Windows program under Wine would refuse the simulator
// now and then. ECDSA signs with a fresh random number each time, so signing again gives a
// full-length signature within a few tries.
void sign(X509* cert, EVP_PKEY* key)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        check(X509_sign(cert, key, EVP_sha256()) > 0, "signing failed");
        const ASN1_BIT_STRING* signature = nullptr;
        X509_get0_signature(&signature, nullptr, cert);
        const unsigned char* der = ASN1_STRING_get0_data(signature);
        std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> parts(
            d2i_ECDSA_SIG(nullptr, &der, ASN1_STRING_length(signature)), &ECDSA_SIG_free);
        check(parts != nullptr, "unreadable signature");
        if (BN_num_bytes(ECDSA_SIG_get0_r(parts.get())) == 32 && BN_num_bytes(ECDSA_SIG_get0_s(parts.get())) == 32)
            return;
    }
    check(false, "no full-length signature in 100 tries");
}

void write_pem(const fs::path& path, const auto& write)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr, "cannot write a certificate file");
    const bool ok = write(file) == 1;
    check(std::fclose(file) == 0 && ok, "cannot write a certificate file");
}

} // namespace

CertificateFiles ensure_certificates(const fs::path& folder)
{
    CertificateFiles files{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
    if (fs::exists(files.authority) && fs::exists(files.certificate) && fs::exists(files.key))
        return files;
    fs::create_directories(folder);

    Key authority_key = new_key();
    Cert authority = new_certificate(authority_key.get(), "Zenthora Simulator Test CA", 3650);
    X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get()));
    add_extension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
    sign(authority.get(), authority_key.get());

    Key server_key = new_key();
    Cert server = new_certificate(server_key.get(), "localhost", 825);
    X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get()));
    add_extension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(server.get(), authority.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_extension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
    add_extension(server.get(), authority.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    add_extension(server.get(), authority.get(), NID_subject_key_identifier, "hash");
    add_extension(server.get(), authority.get(), NID_authority_key_identifier, "keyid");
    sign(server.get(), authority_key.get());

    write_pem(files.key, [&](FILE* f) {
        return PEM_write_PrivateKey(f, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    fs::permissions(files.key, fs::perms::owner_read | fs::perms::owner_write);
    write_pem(files.certificate, [&](FILE* f) { return PEM_write_X509(f, server.get()); });
    write_pem(files.authority, [&](FILE* f) { return PEM_write_X509(f, authority.get()); });
    return files;
}

} // namespace sim
