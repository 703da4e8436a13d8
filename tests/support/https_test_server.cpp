#include "support/https_test_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace test_support {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

void require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("Test certificate: ") + what);
}

Key new_key()
{
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "cannot make a key");
    return key;
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "cannot make an extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

Certificate new_certificate(EVP_PKEY* key, const std::string& common_name, long serial,
                            Validity validity = Validity::current)
{
    constexpr long day = 24 * 3600;
    Certificate certificate(X509_new());
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    const long starts = validity == Validity::expired ? -30 * day : validity == Validity::not_yet_valid ? 2 * day : -3600;
    const long ends = validity == Validity::expired ? -day : 30 * day;
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), starts);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), ends);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
    return certificate;
}

void write_pem(const fs::path& path, X509* certificate, EVP_PKEY* key)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    require(file != nullptr, "cannot write a PEM file");
    const bool ok = certificate ? PEM_write_X509(file, certificate) == 1
                                : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(file);
    require(ok, "cannot write a PEM file");
}

void count_handshake(const SSL* ssl, int where, int)
{
    if ((where & SSL_CB_HANDSHAKE_DONE) == 0)
        return;
    auto* counter = static_cast<std::atomic<int>*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    ++*counter;
}

bool is_server_header(const std::string& name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

} // namespace

TestPki make_test_pki(const fs::path& folder, const std::string& name, Validity server_validity)
{
    fs::create_directories(folder);
    const Key ca_key = new_key();
    const Certificate ca = new_certificate(ca_key.get(), name + " test authority", 1);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    require(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "cannot sign the authority");

    const Key server_key = new_key();
    const Certificate server = new_certificate(server_key.get(), "localhost", 2, server_validity);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    add_extension(server.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
    require(X509_sign(server.get(), ca_key.get(), EVP_sha256()) > 0, "cannot sign the server certificate");

    TestPki pki{folder / (name + "-ca.pem"), folder / (name + "-server.pem"), folder / (name + "-server-key.pem")};
    write_pem(pki.ca_certificate, ca.get(), nullptr);
    write_pem(pki.server_certificate, server.get(), nullptr);
    write_pem(pki.server_key, nullptr, server_key.get());
    return pki;
}

HttpsTestServer::HttpsTestServer(const TestPki& pki, const std::string& address)
    : server_(pki.server_certificate.c_str(), pki.server_key.c_str())
{
    require(server_.is_valid(), "the test server does not accept its certificate");
    SSL_CTX_set_app_data(server_.ssl_context(), &handshakes_);
    SSL_CTX_set_info_callback(server_.ssl_context(), count_handshake);
    server_.set_keep_alive_max_count(1000);
    server_.set_tcp_nodelay(true); // no 40 ms Nagle pause between a response's header and body
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.set_logger([this](const httplib::Request&, const httplib::Response& response) {
        {
            const std::lock_guard lock(mutex_);
            answer_encodings_.push_back(response.get_header_value("Content-Encoding"));
        }
        answer_sent_.notify_all();
    });
    port_ = server_.bind_to_any_port(address);
    require(port_ > 0, "the test server cannot listen");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsTestServer::~HttpsTestServer()
{
    server_.stop();
    thread_.join();
}

void HttpsTestServer::script(const std::string& path, std::vector<ScriptedAnswer> answers)
{
    const std::lock_guard lock(mutex_);
    scripts_[path] = {answers.begin(), answers.end()};
}

std::vector<ReceivedRequest> HttpsTestServer::requests() const
{
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> HttpsTestServer::answer_encodings(size_t count) const
{
    std::unique_lock lock(mutex_);
    answer_sent_.wait_for(lock, std::chrono::seconds(10), [&] { return answer_encodings_.size() >= count; });
    return answer_encodings_;
}

void HttpsTestServer::handle(const httplib::Request& request, httplib::Response& response)
{
    ScriptedAnswer answer;
    {
        const std::lock_guard lock(mutex_);
        ReceivedRequest received{request.method, request.path, {}, request.body};
        for (const auto& [name, value] : request.headers)
            if (!is_server_header(name))
                received.headers.emplace_back(name, value);
        requests_.push_back(std::move(received));
        auto& queue = scripts_[request.path];
        if (!queue.empty()) {
            answer = queue.front();
            queue.pop_front();
        }
    }
    if (answer.stall.count() > 0)
        std::this_thread::sleep_for(answer.stall);
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers)
        response.set_header(name, value);
    if (answer.announced_length > 0) {
        response.set_content_provider(static_cast<std::size_t>(answer.announced_length), answer.content_type,
                                      [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (!answer.cut_short) {
        response.set_content(answer.body, answer.content_type);
        return;
    }
    // Refusing to go on after the first half makes the server drop the connection.
    const std::size_t length = answer.body.size();
    response.set_content_provider(length, "application/json",
                                  [body = answer.body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      const std::size_t half = body.size() / 2;
                                      if (offset < half)
                                          sink.write(body.data() + offset, half - offset);
                                      return false;
                                  });
}

int unused_local_port()
{
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = bind(probe, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(probe);
    require(bound, "no free local port");
    return ntohs(address.sin_port);
}

} // namespace test_support
