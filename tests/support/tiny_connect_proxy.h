// A forward proxy for tests that never opens a tunnel: it reads each request head and answers
// it with a fixed status, or closes the connection without a word. Enough to see what the
// REST client makes of a proxy that asks for a login, fails or hangs up.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class TinyConnectProxy {
public:
    // status 0: the connection is closed as soon as the request head has come.
    explicit TinyConnectProxy(int status);
    ~TinyConnectProxy();
    TinyConnectProxy(const TinyConnectProxy&) = delete;
    TinyConnectProxy& operator=(const TinyConnectProxy&) = delete;

    int port() const { return port_; }
    // The request heads received, in order ("CONNECT 127.0.0.1:443 HTTP/1.1\r\n...").
    std::vector<std::string> requests() const;

private:
    void serve();
    void answer(int connection);

    int status_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

} // namespace test_support
