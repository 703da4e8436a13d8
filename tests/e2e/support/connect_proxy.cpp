/*
 * Runs the Python proxy script as a child process for as long as the object lives, learns its port
 * from a file the script writes, and reads the tunnels back from its JSON-lines log.
 */
#include "support/connect_proxy.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace e2e {

ConnectProxy::ConnectProxy(const fs::path& folder) : log_(folder / "proxy.jsonl")
{
    const fs::path ready = folder / "proxy.port";
    process_.setProgram(QStringLiteral("python3"));
    process_.setArguments({QString::fromStdString((fs::path(ZT_SOURCE_DIR) / "tests/support/connect_proxy.py").string()),
                           QStringLiteral("--log"), QString::fromStdString(log_.string()), QStringLiteral("--ready"),
                           QString::fromStdString(ready.string())});
    process_.start();
    // Waits at most 200 times 50 ms, about 10 seconds, and gives up early if the script has ended.
    for (int waited = 0; waited < 200 && !fs::exists(ready) && process_.state() != QProcess::NotRunning; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(ready);
    in >> port_;
}

ConnectProxy::~ConnectProxy()
{
    process_.kill();
    process_.waitForFinished(5000);
}

std::vector<Json> ConnectProxy::tunnels() const
{
    // Read afresh on each call; a log not yet there gives an empty list.
    std::vector<Json> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(Json::parse(line));
    return lines;
}

std::set<int> ConnectProxy::upstream_ports() const
{
    std::set<int> ports;
    for (const Json& tunnel : tunnels())
        ports.insert(tunnel.value("upstream_port", 0));
    return ports;
}

} // namespace e2e
