/*
 * Runs an HTTPS server on a thread of its own that answers each path from a queue of scripted
 * answers and records what clients sent. The constructor finishes the TLS setup and handlers
 * before it binds and listens, and the destructor stops the loop before joining. Requests, scripts
 * and sent encodings are shared between the server's threads and the test, so one mutex guards
 * them. Helpers make the certificates the server needs and find a port on which nothing listens.
 */
#include "support/https_test_server.h"

#include "core/test_certificates.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace fs = std::filesystem;

namespace test_support {

namespace {

void require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("Test certificate: ") + what);
}

// Gives start and end as offsets: expired ended a day ago, not_yet_valid starts in two days. The
// current period starts an hour back, so a certificate is already valid when first used.
test_certificates::Period period(Validity validity)
{
    constexpr auto day = std::chrono::hours(24);
    switch (validity) {
    case Validity::expired:
        return {-30 * day, -day};
    case Validity::not_yet_valid:
        return {2 * day, 30 * day};
    case Validity::current:
        break;
    }
    return {-std::chrono::hours(1), 30 * day};
}

// OpenSSL calls this at many points of a connection, and only a completed handshake counts. Being
// a plain function, it reaches the server's counter through the context's app data.
void count_handshake(const SSL* ssl, int where, int)
{
    if ((where & SSL_CB_HANDSHAKE_DONE) == 0)
        return;
    auto* counter = static_cast<std::atomic<int>*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    ++*counter;
}

// The HTTP library adds these entries to the request's headers itself; the client did not send
// them, so they are kept out of the record.
bool is_server_header(const std::string& name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

} // namespace

// The authority's own period stays current whatever server_validity is, so a rejected chain points
// to the server certificate alone.
TestPki make_test_pki(const fs::path& folder, const std::string& name, Validity server_validity)
{
    fs::create_directories(folder);
    TestPki pki{folder / (name + "-ca.pem"), folder / (name + "-server.pem"), folder / (name + "-server-key.pem")};
    test_certificates::write_certificates(
        {name + " test authority", "", period(Validity::current), period(server_validity)},
        {pki.ca_certificate, pki.server_certificate, pki.server_key});
    return pki;
}

HttpsTestServer::HttpsTestServer(const TestPki& pki, const std::string& address)
    : server_(pki.server_certificate.c_str(), pki.server_key.c_str())
{
    require(server_.is_valid(), "the test server does not accept its certificate");
    // Set before the callback is installed, because count_handshake dereferences this pointer
    // unchecked.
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
            // An answer without the header adds an empty string, so the list's size equals the
            // number of answers logged.
            answer_encodings_.push_back(response.get_header_value("Content-Encoding"));
        }
        answer_sent_.notify_all();
    });
    port_ = server_.bind_to_any_port(address);
    require(port_ > 0, "the test server cannot listen");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits for the loop to run, so that a test can connect at once and the destructor's stop()
    // finds a running server to end.
    while (!server_.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsTestServer::~HttpsTestServer()
{
    server_.stop();
    thread_.join();
}

// Replaces whatever was still queued for the path rather than adding to it.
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

// Waits because a client can have its answer before the logger has run. After ten seconds it
// returns what there is, which may be fewer than count.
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
        // A path without a script gets an empty queue here, and it or a used-up one leaves the
        // default answer in place.
        auto& queue = scripts_[request.path];
        if (!queue.empty()) {
            answer = queue.front();
            queue.pop_front();
        }
    }
    // Sleeps after the lock is released, so a stalled answer does not hold up other requests or
    // the test's own calls.
    if (answer.stall.count() > 0)
        std::this_thread::sleep_for(answer.stall);
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers)
        response.set_header(name, value);
    // The special forms are tried in order: announced_length wins over trickle, and trickle over
    // cut_short. This one promises a length and then sends no body byte.
    if (answer.announced_length > 0) {
        response.set_content_provider(static_cast<std::size_t>(answer.announced_length), answer.content_type,
                                      [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (answer.trickle.count() > 0) {
        response.set_content_provider(
            answer.body.size(), answer.content_type,
            [body = answer.body, pause = answer.trickle](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(pause);
                return sink.write(body.data() + offset, 1); // false once the client has gone
            });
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
                                      // For 9 bytes half is 4: the header announces 9, the first
                                      // call writes 4, and false ends the transfer.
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
    // The port is still zero here, so the system picks a free one, and getsockname reads back
    // which.
    const bool bound = bind(probe, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(probe);
    require(bound, "no free local port");
    return ntohs(address.sin_port);
}

} // namespace test_support
