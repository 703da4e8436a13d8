// The system's proxy settings, as the emulation's stand-in gives them (SYSROOT/network/
// proxy-settings.json), with no proxy variable in the environment: a run reaches the simulator
// only through the CONNECT proxy they name (every connection the simulator saw from the
// uploader is one the proxy opened), goes direct when the bypass list names the server, and
// the environment's variables, when set, win over the settings.
#include "support/e2e_fixture.h"

#include "support/https_test_server.h"
#include "support/test_support.h"

#include <QProcess>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

using e2e::EndToEndTest;
using e2e::Host;

// Every variable libcurl would read, emptied: an empty value counts as unset.
std::map<std::string, std::string> no_proxy_variables()
{
    std::map<std::string, std::string> variables;
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        variables[name] = "";
    return variables;
}

class SystemProxyEndToEnd : public EndToEndTest {
protected:
    void TearDown() override
    {
        if (proxy_) {
            proxy_->kill();
            proxy_->waitForFinished(5000);
        }
        EndToEndTest::TearDown();
    }

    // The CONNECT proxy of tests/support, in this test's namespace; returns its port.
    int start_proxy()
    {
        const fs::path ready = work_folder() / "proxy.port";
        proxy_ = std::make_unique<QProcess>();
        proxy_->setProgram(QStringLiteral("python3"));
        proxy_->setArguments({QString::fromStdString((fs::path(ZT_SOURCE_DIR) / "tests/support/connect_proxy.py").string()),
                              QStringLiteral("--log"), QString::fromStdString(proxy_log().string()),
                              QStringLiteral("--ready"), QString::fromStdString(ready.string())});
        proxy_->start();
        for (int waited = 0; waited < 200 && !fs::exists(ready); ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(ready);
        int port = 0;
        in >> port;
        return port;
    }

    fs::path proxy_log() const { return work_folder() / "proxy.jsonl"; }

    std::vector<Json> tunnels() const
    {
        std::vector<Json> lines;
        std::ifstream in(proxy_log());
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines.push_back(Json::parse(line));
        return lines;
    }

    void write_settings(const Json& settings)
    {
        fs::create_directories(sysroot() / "network");
        std::ofstream(sysroot() / "network" / "proxy-settings.json") << settings.dump();
    }

    e2e::ProgramRun run_console(const std::map<std::string, std::string>& environment)
    {
        const e2e::Credentials given = credentials();
        const std::string input =
            given.server + "\n" + given.token + "\n" + given.admin_user + "\n" + given.admin_password + "\n";
        return run_program(program_folder() / "main_app", {}, input, environment);
    }

    // The uploader's own requests (the Admin stand-in's go to /_sim/ on its own).
    std::vector<Json> uploader_requests()
    {
        std::vector<Json> own;
        for (const Json& request : simulator().requests())
            if (!request.value("path", "").starts_with("/_sim/"))
                own.push_back(request);
        return own;
    }

    std::unique_ptr<QProcess> proxy_;
};

TEST_F(SystemProxyEndToEnd, ProxyInTheSettings_EveryRequestGoesThroughIt)
{
    start_simulator();
    install_program(Host::windows);
    const int port = start_proxy();
    ASSERT_GT(port, 0);
    write_settings({{"proxy", "127.0.0.1:" + std::to_string(port)}, {"bypass", Json::array({"*.example.com"})}});

    const e2e::ProgramRun run = run_console(no_proxy_variables());

    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.standard_output.find(std::string(e2e::completion_line)), std::string::npos) << run.standard_output;
    EXPECT_NE(run.standard_output.find("Proxy for https://localhost:443: 127.0.0.1:" + std::to_string(port) +
                                       " (from this computer's proxy settings)\n"),
              std::string::npos)
        << run.standard_output;
    std::set<int> proxied_ports;
    for (const Json& tunnel : tunnels()) {
        EXPECT_EQ(tunnel.value("target", ""), "localhost:443");
        proxied_ports.insert(tunnel.value("upstream_port", 0));
    }
    EXPECT_FALSE(proxied_ports.empty());
    const std::vector<Json> requests = uploader_requests();
    ASSERT_FALSE(requests.empty());
    for (const Json& request : requests)
        EXPECT_TRUE(proxied_ports.count(request.value("client_port", -1)) == 1) << request.dump();
}

TEST_F(SystemProxyEndToEnd, ServerInTheBypassList_GoesDirect)
{
    start_simulator();
    install_program(Host::macos);
    const int port = start_proxy();
    ASSERT_GT(port, 0);
    write_settings({{"proxy", "127.0.0.1:" + std::to_string(port)}, {"bypass", Json::array({"LOCAL*", "<local>"})}});

    const e2e::ProgramRun run = run_console(no_proxy_variables());

    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.standard_output.find(std::string(e2e::completion_line)), std::string::npos) << run.standard_output;
    EXPECT_EQ(run.standard_output.find("Proxy for"), std::string::npos) << run.standard_output;
    EXPECT_TRUE(tunnels().empty());
    EXPECT_FALSE(uploader_requests().empty());
}

TEST_F(SystemProxyEndToEnd, VariablesSet_WinOverTheSettings)
{
    start_simulator();
    install_program(Host::windows);
    const int port = start_proxy();
    ASSERT_GT(port, 0);
    write_settings({{"proxy", "127.0.0.1:" + std::to_string(port)}});
    std::map<std::string, std::string> environment = no_proxy_variables();
    // NO_PROXY alone is a variable of libcurl's: it decides, and it says direct.
    environment["NO_PROXY"] = "localhost";

    const e2e::ProgramRun run = run_console(environment);

    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.standard_output.find(std::string(e2e::completion_line)), std::string::npos) << run.standard_output;
    EXPECT_TRUE(tunnels().empty());
}

TEST_F(SystemProxyEndToEnd, ProxyInTheSettingsDown_NamedAsTheSettingsProxy)
{
    start_simulator();
    install_program(Host::windows);
    write_settings({{"proxy", "127.0.0.1:" + std::to_string(test_support::unused_local_port())}});

    const e2e::ProgramRun run = run_console(no_proxy_variables());

    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.standard_output.find("(from this computer's proxy settings) could not be reached"), std::string::npos)
        << run.standard_output;
    EXPECT_NE(run.standard_output.find("bypass list of this computer's proxy settings"), std::string::npos)
        << run.standard_output;
    EXPECT_TRUE(uploader_requests().empty());
}

} // namespace
