// tests/support/connect_proxy.py run by a test in its own namespace: a tunnelling CONNECT proxy
// that logs each tunnel's target and the local port of its connection to the server, the client
// port the simulator records, so that a test can tell every request that came through it.
#pragma once

#include "common/json.h"

#include <QProcess>

#include <filesystem>
#include <set>
#include <vector>

namespace e2e {

class ConnectProxy {
public:
    // Starts it with its files in folder; port() is 0 when it did not start.
    explicit ConnectProxy(const std::filesystem::path& folder);
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int port() const { return port_; }
    // One {"target": "localhost:443", "upstream_port": N} per tunnel, in order.
    std::vector<Json> tunnels() const;
    std::set<int> upstream_ports() const;

private:
    std::filesystem::path log_;
    QProcess process_;
    int port_ = 0;
};

} // namespace e2e
