// An in-process HTTPS server for tests of the REST client: a throwaway certificate authority
// and a server certificate for 127.0.0.1 and localhost made at test time, scripted answers per
// path, and a record of every request and TLS handshake the server saw.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

// PEM files of a certificate authority and of a server certificate it signed.
struct TestPki {
    std::filesystem::path ca_certificate;
    std::filesystem::path server_certificate;
    std::filesystem::path server_key;
};

// When the server certificate is valid: now, or only in the past or the future.
enum class Validity { current, expired, not_yet_valid };

// Writes a fresh authority and server certificate into folder; name tells authorities apart.
TestPki make_test_pki(const std::filesystem::path& folder, const std::string& name,
                      Validity server_validity = Validity::current);

struct ScriptedAnswer {
    int status = 200;
    std::string body = "{}";
    std::chrono::milliseconds stall{0}; // wait this long before answering
    std::vector<std::pair<std::string, std::string>> headers;
    bool cut_short = false; // the whole body announced, half of it sent, then the connection dropped
    // Not one the server compresses on its own, so that a body already encoded (with its
    // Content-Encoding among the headers) goes out as it is.
    std::string content_type = "application/json";
    // When set: this length announced, nothing of the body sent, then the connection dropped.
    std::uint64_t announced_length = 0;
    std::chrono::milliseconds trickle{0}; // when set: the body sent one byte at a time, this long apart
};

struct ReceivedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers; // as sent, without the server's own
    std::string body;
};

class HttpsTestServer {
public:
    explicit HttpsTestServer(const TestPki& pki, const std::string& address = "127.0.0.1");
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    int port() const { return port_; }
    std::string port_text() const { return std::to_string(port_); }

    // Answers for the next requests to path, in order; afterwards 200 with "{}".
    void script(const std::string& path, std::vector<ScriptedAnswer> answers);
    std::vector<ReceivedRequest> requests() const;
    // The Content-Encoding of each answer sent ("" for none), once at least count have gone out
    // (an answer is recorded just after it is written, so the client may see it first).
    std::vector<std::string> answer_encodings(size_t count) const;
    int handshakes() const { return handshakes_.load(); }

private:
    void handle(const httplib::Request& request, httplib::Response& response);

    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<ScriptedAnswer>> scripts_;
    std::vector<ReceivedRequest> requests_;
    std::vector<std::string> answer_encodings_;
    mutable std::condition_variable answer_sent_;
    std::atomic<int> handshakes_{0};
};

// A port on 127.0.0.1 on which nothing listens (bound once, then released).
int unused_local_port();

} // namespace test_support
