// The system's proxy and the pinned key under Wine, with the Windows zip's programs. The proxy
// comes from the registry value WinHTTP reads (DefaultConnectionSettings under Internet
// Settings, Connections; binary), with no proxy variable set: main_app.exe reaches the
// simulator only through the CONNECT proxy in the test's namespace. The pin is read from the
// program's settings in the registry; Wine's Schannel takes a certificate of an unknown authority
// when no bundle is named, so the tests rest on the pin: the right one lets the run through, a
// wrong one sends nothing.
#include "support/connect_proxy.h"
#include "support/wine_fixture.h"

#include "modules/server_certificate.h"
#include "platform/file_io.h"

#include <cstdio>

namespace {

using ProxyAndPinUnderWine = wine::WineTest;

const std::string settings_key = "Software\\Zenthora\\Zenthora Uploader\\PinnedKeys";

// Every variable libcurl reads, removed (an empty value removes it for run_windows).
std::map<std::string, std::string> no_proxy_variables()
{
    std::map<std::string, std::string> variables;
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY",
                             "http_proxy", "HTTP_PROXY"})
        variables[name] = "";
    return variables;
}

std::string dword_hex(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff,
                  (value >> 24) & 0xff);
    return text;
}

std::string text_hex(const std::string& text)
{
    std::string hex = dword_hex(static_cast<std::uint32_t>(text.size()));
    char pair[3];
    for (const unsigned char c : text) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    return hex;
}

// The WinINet form: a header (0x46, a counter, flags: 0x3 direct and a manual proxy), the proxy
// list, the bypass list, the autoconfiguration URL (none), and the zeros that end it.
std::string connection_settings(const std::string& proxy, const std::string& bypass)
{
    return dword_hex(0x46) + dword_hex(1) + dword_hex(0x3) + text_hex(proxy) + text_hex(bypass) + text_hex("") +
           std::string(64, '0');
}

std::string simulator_key(const e2e::SimulatorProcess& simulator)
{
    const std::optional<url_requests::ServerCertificate> certificate = url_requests::server_certificate(
        read_file_bytes(simulator.data_folder() / "server.pem", 1 << 20), "", "");
    return certificate ? certificate->key_sha256 : std::string();
}

TEST_F(ProxyAndPinUnderWine, ProxyFromTheRegistry_EveryRequestGoesThroughIt)
{
    start_simulator();
    install_windows_program();
    e2e::ConnectProxy proxy(work_folder());
    ASSERT_GT(proxy.port(), 0);
    set_user_registry_value("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections",
                            "DefaultConnectionSettings", "REG_BINARY",
                            connection_settings("127.0.0.1:" + std::to_string(proxy.port()), "*.example.com"));
    const e2e::Credentials typed = credentials();
    const std::string input =
        typed.server + "\n" + typed.token + "\n" + typed.admin_user + "\n" + typed.admin_password + "\n";

    const e2e::ProgramRun run =
        run_windows(windows_path(program_folder() / "main_app.exe"), {"--plan"}, input, no_proxy_variables());

    ASSERT_TRUE(run.finished) << run.standard_output << run.standard_error;
    EXPECT_NE(run.standard_output.find("(from this computer's proxy settings)"), std::string::npos)
        << run.standard_output;
    const std::set<int> proxied = proxy.upstream_ports();
    ASSERT_FALSE(proxied.empty()) << run.standard_output;
    int own_requests = 0;
    for (const Json& request : simulator().requests()) {
        if (request.value("path", "").starts_with("/_sim/"))
            continue;
        ++own_requests;
        EXPECT_EQ(proxied.count(request.value("client_port", -1)), 1u) << request.dump();
    }
    EXPECT_GT(own_requests, 0);
}

TEST_F(ProxyAndPinUnderWine, PinnedKey_RightOneGoesThroughWrongOneSendsNothing)
{
    start_simulator();
    install_windows_program();
    const std::string key = simulator_key(simulator());
    ASSERT_EQ(key.size(), 64u);
    const e2e::Credentials typed = credentials();
    const std::string input =
        typed.server + "\n" + typed.token + "\n" + typed.admin_user + "\n" + typed.admin_password + "\n";
    const std::string main_app = windows_path(program_folder() / "main_app.exe");

    // A key that is not the server's: refused before the Admin tool or the server hear of the run.
    std::string other = key;
    other[0] = other[0] == '0' ? '1' : '0';
    set_user_registry_value(settings_key, "localhost", "REG_SZ", url_requests::pinned_key_of(other));
    const e2e::ProgramRun wrong = run_windows(main_app, {"--plan"}, input, no_proxy_variables());
    ASSERT_TRUE(wrong.finished) << wrong.standard_output << wrong.standard_error;
    EXPECT_NE(wrong.standard_output.find("has another public key than the one trusted for it before"), std::string::npos)
        << wrong.standard_output;
    EXPECT_NE(wrong.standard_output.find("SHA-256 of the key trusted before: " + url_requests::fingerprint_text(other)),
              std::string::npos);
    EXPECT_TRUE(simulator().requests().empty());
    EXPECT_TRUE(admin_arguments().empty());

    // The server's own key: the plan is made.
    set_user_registry_value(settings_key, "localhost", "REG_SZ", url_requests::pinned_key_of(key));
    const e2e::ProgramRun right = run_windows(main_app, {"--plan"}, input, no_proxy_variables());
    ASSERT_TRUE(right.finished) << right.standard_output << right.standard_error;
    EXPECT_NE(right.standard_output.find("Plan for the server"), std::string::npos) << right.standard_output;
    const std::vector<Json> checks = simulator().requests("GET", "/api/config/v1/server-license");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].value("authorization", ""), "valid");
}

} // namespace
