// The system's proxy settings, as the emulation's stand-in gives them (SYSROOT/network/
// proxy-settings.json), with no proxy variable in the environment: a run reaches the simulator
// only through the CONNECT proxy they name (every connection the simulator saw from the
// uploader is one the proxy opened), goes direct when the bypass list names the server, and
// the environment's variables, when set, win over the settings.
#include "support/e2e_fixture.h"

#include "support/https_test_server.h"
#include "support/test_support.h"

#include "support/connect_proxy.h"

#include <fstream>
#include <memory>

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
    // The CONNECT proxy of tests/support, in this test's namespace.
    e2e::ConnectProxy& start_proxy()
    {
        proxy_ = std::make_unique<e2e::ConnectProxy>(work_folder());
        return *proxy_;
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

    std::unique_ptr<e2e::ConnectProxy> proxy_;
};

TEST_F(SystemProxyEndToEnd, ProxyInTheSettings_EveryRequestGoesThroughIt)
{
    start_simulator();
    install_program(Host::windows);
    const int port = start_proxy().port();
    ASSERT_GT(port, 0);
    write_settings({{"proxy", "127.0.0.1:" + std::to_string(port)}, {"bypass", Json::array({"*.example.com"})}});

    const e2e::ProgramRun run = run_console(no_proxy_variables());

    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.standard_output.find(std::string(e2e::completion_line)), std::string::npos) << run.standard_output;
    EXPECT_NE(run.standard_output.find("Proxy for https://localhost:443: 127.0.0.1:" + std::to_string(port) +
                                       " (from this computer's proxy settings)\n"),
              std::string::npos)
        << run.standard_output;
    for (const Json& tunnel : proxy_->tunnels())
        EXPECT_EQ(tunnel.value("target", ""), "localhost:443");
    const std::set<int> proxied_ports = proxy_->upstream_ports();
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
    const int port = start_proxy().port();
    ASSERT_GT(port, 0);
    write_settings({{"proxy", "127.0.0.1:" + std::to_string(port)}, {"bypass", Json::array({"LOCAL*", "<local>"})}});

    const e2e::ProgramRun run = run_console(no_proxy_variables());

    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.standard_output.find(std::string(e2e::completion_line)), std::string::npos) << run.standard_output;
    EXPECT_EQ(run.standard_output.find("Proxy for"), std::string::npos) << run.standard_output;
    EXPECT_TRUE(proxy_->tunnels().empty());
    EXPECT_FALSE(uploader_requests().empty());
}

TEST_F(SystemProxyEndToEnd, VariablesSet_WinOverTheSettings)
{
    start_simulator();
    install_program(Host::windows);
    const int port = start_proxy().port();
    ASSERT_GT(port, 0);
    write_settings({{"proxy", "127.0.0.1:" + std::to_string(port)}});
    std::map<std::string, std::string> environment = no_proxy_variables();
    // NO_PROXY alone is a variable of libcurl's: it decides, and it says direct.
    environment["NO_PROXY"] = "localhost";

    const e2e::ProgramRun run = run_console(environment);

    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.standard_output.find(std::string(e2e::completion_line)), std::string::npos) << run.standard_output;
    EXPECT_TRUE(proxy_->tunnels().empty());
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
