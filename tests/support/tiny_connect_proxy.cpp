/*
 * Listens on a free loopback port and serves one connection at a time on its own thread. serve()
 * waits for a client; answer() reads and records the request head, then sends the fixed reply or
 * nothing, and serve() closes the connection. The test's thread shares requests_, under mutex_,
 * and the atomic stopping_.
 */
#include "support/tiny_connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace test_support {

namespace {

constexpr std::size_t longest_head = 16 * 1024;

std::string reason_of(int status)
{
    switch (status) {
    case 407:
        return "Proxy Authentication Required";
    case 403:
        return "Forbidden";
    case 502:
        return "Bad Gateway";
    default:
        return "Error";
    }
}

} // namespace

TinyConnectProxy::TinyConnectProxy(int status) : status_(status)
{
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0)
        throw std::runtime_error("the test proxy has no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // sin_port is still 0, so bind picks a free port; getsockname then writes it into address for
    // port_.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener_);
        throw std::runtime_error("the test proxy cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

TinyConnectProxy::~TinyConnectProxy()
{
    stopping_ = true;
    thread_.join();
    close(listener_);
}

std::vector<std::string> TinyConnectProxy::requests() const
{
    const std::lock_guard lock(mutex_);
    return requests_;
}

void TinyConnectProxy::serve()
{
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 50 ms limit lets the loop notice stopping_ when no client comes; the destructor's
        // join depends on it.
        if (poll(&waiting, 1, 50) <= 0)
            continue;
        const int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0)
            continue;
        answer(connection);
        close(connection);
    }
}

void TinyConnectProxy::answer(int connection)
{
    std::string head;
    char buffer[1024];
    // The head may come in pieces, which are joined until its blank line; a client silent for 2
    // seconds is given up.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < longest_head) {
        pollfd waiting{connection, POLLIN, 0};
        if (poll(&waiting, 1, 2000) <= 0)
            break;
        const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
        if (got <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    {
        // Recorded before the reply, so a client that has its answer finds its request in
        // requests().
        const std::lock_guard lock(mutex_);
        requests_.push_back(head);
    }
    if (status_ == 0)
        return;
    const std::string reply = "HTTP/1.1 " + std::to_string(status_) + " " + reason_of(status_) +
                              "\r\nProxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n";
    // With MSG_NOSIGNAL a client that has hung up causes an error return, not a SIGPIPE that would
    // end the test program.
    send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
}

} // namespace test_support
