// A certificate no trusted authority signed: how it is read and shown, and how the REST client
// trusts it by its pinned key against an in-process HTTPS server. With a pin, peer verification
// is off, so these tests show what still holds: the host name is checked, a key other than the
// pin fails the handshake before anything is sent, and looking at a certificate sends nothing.
#include "core/test_certificates.h"
#include "modules/server_certificate.h"
#include "modules/url_requests.h"
#include "platform/file_io.h"
#include "support/https_test_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdlib>

using namespace url_requests;
using test_support::HttpsTestServer;
using test_support::TemporaryFolder;
using test_support::Validity;

namespace {

// The SHA-256 of the certificate's SubjectPublicKeyInfo as OpenSSL computes it.
std::string openssl_key_sha256(const std::filesystem::path& certificate_file)
{
    // The expected digest is worked out here with OpenSSL alone, so that the key digest the
    // program reads from a certificate is compared with one from separate code.
    const std::string pem = read_file_bytes(certificate_file, 1 << 20);
    // The BIO reads straight from pem's bytes without copying them, so pem has to outlive it.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    // With der null, i2d_X509_PUBKEY allocates the buffer itself and points der at it; that is why
    // OPENSSL_free has to release it below.
    unsigned char* der = nullptr;
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // The digest covers the algorithm and the public key, not the whole certificate, so two
    // certificates made for the same key give the same text.
    SHA256(der, static_cast<size_t>(length), digest);
    OPENSSL_free(der);
    X509_free(certificate);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    // Each byte gives two lowercase digits, the high half first: 0xe3 is 14 and 3, so "e3". The
    // case matters because the result is compared as text.
    for (const unsigned char byte : digest) {
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text;
}

TEST(ServerCertificate, ReadFromPem_KeyDigestAndValidityAsOpenSslSees)
{
    TemporaryFolder folder;
    // made is what the certificate is created as, read is what validity_at has to say of it now.
    struct Case {
        Validity made;
        CertificateValidity read;
    };
    for (const Case& c : {Case{Validity::current, CertificateValidity::current},
                          Case{Validity::expired, CertificateValidity::expired},
                          Case{Validity::not_yet_valid, CertificateValidity::not_yet_valid}}) {
        // Each case gets a folder of its own, named after the number of its enumerator, so that no
        // case reads the files of another.
        const auto pki = test_support::make_test_pki(folder.path() / std::to_string(static_cast<int>(c.made)), "read", c.made);
        const std::optional<ServerCertificate> certificate =
            server_certificate(read_file_bytes(pki.server_certificate, 1 << 20), "CN = localhost", "CN = read");
        ASSERT_TRUE(certificate);
        EXPECT_EQ(certificate->key_sha256, openssl_key_sha256(pki.server_certificate));
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        EXPECT_EQ(validity_at(*certificate, now), c.read);
    }
}

TEST(ServerCertificate, CutShortOrNoCertificate_ReadsAsNothing)
{
    TemporaryFolder folder;
    const auto pki = test_support::make_test_pki(folder.path(), "cut");
    const std::optional<std::string> der = der_of_pem(read_file_bytes(pki.server_certificate, 1 << 20));
    ASSERT_TRUE(der);
    // The whole certificate has to be read first; otherwise the refusals below would prove nothing
    // about the cut.
    ASSERT_TRUE(read_certificate_der(*der));
    // Every shorter prefix lacks the end of the outer element.
    for (std::size_t length = 0; length < der->size(); ++length)
        EXPECT_FALSE(read_certificate_der(std::string_view(*der).substr(0, length))) << length;
    // A length that claims more than there is.
    std::string lying = *der;
    // Byte 0 is the outer element's tag and byte 1 starts its length; 0x84 says that the next four
    // bytes hold that length. A certificate beginning 30 82 03 10 30 82 would then claim
    // 0x03103082 bytes, over 51 million.
    lying[1] = static_cast<char>(0x84);
    EXPECT_FALSE(read_certificate_der(lying));
    // Two ways to hold no certificate: text without the PEM markers, and markers around something
    // that is not base64.
    EXPECT_FALSE(der_of_pem("no certificate here"));
    EXPECT_FALSE(der_of_pem("-----BEGIN CERTIFICATE-----\n!!!\n-----END CERTIFICATE-----\n"));
}

TEST(ServerCertificate, FingerprintTextAndPin)
{
    // SHA-256 of nothing: a value others publish, in both forms.
    const std::string digits = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    // The pin is the base64 of the 32 raw bytes, not of their 64 hex digits: the bytes e3 b0 c4
    // become "47DE".
    EXPECT_EQ(pinned_key_of(digits), "sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
    EXPECT_EQ(key_sha256_of_pin(pinned_key_of(digits)), digits);
    // The prefix is right, but "AAAA" decodes to three bytes where a SHA-256 has 32.
    EXPECT_FALSE(key_sha256_of_pin("sha256//AAAA"));
    EXPECT_FALSE(key_sha256_of_pin(digits));
    EXPECT_EQ(fingerprint_text("0a1b"), "0A:1B");

    struct Typed {
        std::string text;
        bool read;
    };
    const std::string colons = fingerprint_text(digits);
    // Upper case, colons and spaces are accepted; 62 digits, 66 digits, a letter that is no hex
    // digit and an empty text are not. The "g" replaces one digit, so that case still has 64
    // characters and fails on the letter alone.
    for (const Typed& typed : {Typed{digits, true}, Typed{colons, true}, Typed{"E3 B0 C4" + digits.substr(6), true},
                               Typed{digits.substr(2), false}, Typed{digits + "00", false},
                               Typed{"g" + digits.substr(1), false}, Typed{"", false}}) {
        const std::optional<std::string> read = key_sha256_of_text(typed.text);
        EXPECT_EQ(read.has_value(), typed.read) << typed.text;
        if (typed.read) {
            // Whichever form was typed, the result is the bare lowercase digits, ready to compare
            // with key_sha256.
            EXPECT_EQ(*read, digits) << typed.text;
        }
    }
}

// The server's certificate is signed by an authority the client is not told of.
class PinnedServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // OpenSSL takes its default authorities from this variable. It names the authority of the
        // other key set, so the client does trust one, just not the one that signed the server's
        // certificate.
        setenv("SSL_CERT_FILE", unknown.ca_certificate.c_str(), 1);
        // The state is shared by the whole process, so each test starts from a fresh one, and
        // TearDown leaves none of its pin or token behind.
        state() = State();
        state().server_dns = "127.0.0.1";
        state().api_token = "pin-test-token";
        gui_input();
        // Waiting through this hook returns at once, so a wait between attempts costs the test no
        // time.
        state().sleep = [](std::chrono::seconds) {};
        const std::string port = server->port_text();
        // Both named ports and the empty one lead to the single test server, whichever of them a
        // request asks for.
        state().port_overrides = {{std::string(server_port_web), port}, {std::string(server_port_cl), port}, {"", port}};
    }
    void TearDown() override
    {
        unsetenv("SSL_CERT_FILE");
        state() = State();
    }

    // This is the key of the fixture's own pki; it does not follow when a test puts another server
    // in place.
    std::string server_key() const { return openssl_key_sha256(pki.server_certificate); }

    // The order of these members matters: the key sets are written below folder and the server is
    // built from pki. Destruction runs backwards, so the server goes before the folder that holds
    // its files.
    TemporaryFolder folder;
    test_support::TestPki pki = test_support::make_test_pki(folder.path() / "pki", "server");
    test_support::TestPki unknown = test_support::make_test_pki(folder.path() / "other", "trusted");
    std::unique_ptr<HttpsTestServer> server = std::make_unique<HttpsTestServer>(pki);
};

TEST_F(PinnedServerTest, NoPin_ShownForTrustWithNothingSent)
{
    const CertificateCheck check = check_certificate();
    EXPECT_EQ(check.outcome, CertificateCheck::Outcome::unknown_authority) << check.detail;
    ASSERT_TRUE(check.presented);
    EXPECT_EQ(check.presented->key_sha256, server_key());
    EXPECT_NE(check.presented->subject.find("localhost"), std::string::npos) << check.presented->subject;
    EXPECT_FALSE(certificate_lines(*check.presented).empty());
    // Without a pin a request is refused as before.
    EXPECT_FALSE(url_get(endpoints::list_payloads));
    // Neither the look at the certificate nor the refused request got as far as sending an HTTP
    // request.
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(PinnedServerTest, RightPin_TrustedAndRequestsGoThroughWithTheToken)
{
    state().pinned_key = pinned_key_of(server_key());
    const CertificateCheck check = check_certificate();
    EXPECT_EQ(check.outcome, CertificateCheck::Outcome::trusted) << check.detail;
    ASSERT_TRUE(check.presented);
    EXPECT_EQ(check.presented->key_sha256, server_key());
    EXPECT_EQ(check_token(endpoints::token_check).outcome, TokenCheck::accepted);
    // The single request is the token check's; check_certificate added none, even with the right
    // pin.
    ASSERT_EQ(server->requests().size(), 1u);
}

TEST_F(PinnedServerTest, WrongPin_RefusedBeforeAnythingIsSent)
{
    // The pin is a well-formed digest of a real key, so the refusal comes from the difference
    // between the keys and not from a pin that cannot be read.
    const std::string other_key = openssl_key_sha256(unknown.server_certificate);
    state().pinned_key = pinned_key_of(other_key);
    const CertificateCheck check = check_certificate();
    EXPECT_EQ(check.outcome, CertificateCheck::Outcome::key_differs) << check.detail;
    ASSERT_TRUE(check.presented);
    // The certificate reported is the one the server showed, not the pinned one, so the new key
    // can be shown to the user.
    EXPECT_EQ(check.presented->key_sha256, server_key());
    const TokenCheckResult token = check_token(endpoints::token_check);
    // The result blames the certificate rather than the token, which never reached the server.
    EXPECT_EQ(token.outcome, TokenCheck::untrusted_certificate);
    EXPECT_EQ(token.certificate.kind, CertificateProblem::Kind::key_differs);
    EXPECT_FALSE(url_get(endpoints::list_payloads));
    EXPECT_TRUE(server->requests().empty());
}

// Peer verification is off for a pinned server; the name still is checked, on the pinned
// connection and on the one that only fetches the certificate to show it.
TEST_F(PinnedServerTest, CertificateForAnotherName_RefusedEvenWithItsPin)
{
    // Only the paths are set here, in the order authority, certificate, key; write_certificates
    // creates the files below.
    const test_support::TestPki elsewhere{folder.path() / "else-ca.pem", folder.path() / "else.pem",
                                          folder.path() / "else-key.pem"};
    constexpr auto day = std::chrono::hours(24);
    // Both validity ranges run from a day ago to a day ahead, so the dates cannot be what gets the
    // certificate refused.
    test_certificates::Request request{"elsewhere authority", "", {-day, day}, {-day, day}};
    request.server_name = "other.example";
    request.alternative_names = "DNS:other.example";
    test_certificates::write_certificates(request, {elsewhere.ca_certificate, elsewhere.server_certificate,
                                                    elsewhere.server_key});
    // The new server is running before the assignment destroys the old one, so it listens on a
    // port of its own and the overrides have to be set again.
    server = std::make_unique<HttpsTestServer>(elsewhere);
    const std::string port = server->port_text();
    state().port_overrides = {{std::string(server_port_web), port}, {std::string(server_port_cl), port}, {"", port}};

    const CertificateCheck unpinned = check_certificate();
    // The authority is unknown here too, yet the outcome is refused and not unknown_authority: a
    // certificate for another name is not put forward for trust.
    EXPECT_EQ(unpinned.outcome, CertificateCheck::Outcome::refused) << unpinned.detail;
    EXPECT_EQ(unpinned.problem.kind, CertificateProblem::Kind::other_name) << unpinned.detail;

    // This pin matches the key being served, which leaves the name as the only reason to refuse.
    state().pinned_key = pinned_key_of(openssl_key_sha256(elsewhere.server_certificate));
    const CertificateCheck pinned = check_certificate();
    EXPECT_EQ(pinned.outcome, CertificateCheck::Outcome::refused) << pinned.detail;
    EXPECT_EQ(pinned.problem.kind, CertificateProblem::Kind::other_name) << pinned.detail;
    EXPECT_NE(check_token(endpoints::token_check).outcome, TokenCheck::accepted);
    EXPECT_TRUE(server->requests().empty());
}

} // namespace
