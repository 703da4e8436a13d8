// The system's proxy settings as libcurl is handed them: Qt Network's answer turned into the
// program's, the choice between the environment and the settings, and the emulation's bypass
// entries.
#include "modules/proxy_choice.h"
#include "platform/emulation.h"
#include "platform/system_proxy_qt.h"

#include <gtest/gtest.h>

#include <map>

using platform::SystemProxy;
using url_requests::ProxyChoice;

namespace {

using Kind = SystemProxy::Kind;

// The order of the answer has to survive, because the first way decides the choice later. The
// expected HTTP entry carries host and port alone, although the Qt entry has a user and a
// password.
TEST(SystemProxy, QtAnswer_DirectHttpAndSocksKeptCachingAndDefaultLeftOut)
{
    const QList<QNetworkProxy> answer = {
        QNetworkProxy(QNetworkProxy::HttpCachingProxy, QStringLiteral("cache.example"), 8080),
        QNetworkProxy(QNetworkProxy::DefaultProxy),
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.example"), 3128, QStringLiteral("user"),
                      QStringLiteral("secret")),
        QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("::1"), 1080),
        QNetworkProxy(QNetworkProxy::NoProxy),
    };
    // The IPv6 address gains brackets here, so that ":1080" can be appended without being read as
    // part of the address.
    const std::vector<SystemProxy> expected = {
        {Kind::http, "proxy.example", 3128}, {Kind::socks5, "[::1]", 1080}, {Kind::direct, "", 0}};
    EXPECT_EQ(platform::system_proxies_of(answer), expected);
}

TEST(SystemProxy, FirstWayOfTheAnswer_IsTheChoice)
{
    const std::optional<ProxyChoice> http = url_requests::system_proxy_choice({{Kind::http, "proxy.example", 3128}, {Kind::direct, "", 0}});
    ASSERT_TRUE(http);
    EXPECT_EQ(http->url, "http://proxy.example:3128");
    EXPECT_EQ(http->address, "proxy.example:3128");
    EXPECT_TRUE(http->from_system);
    EXPECT_TRUE(http->variable.empty());
    const std::optional<ProxyChoice> socks = url_requests::system_proxy_choice({{Kind::socks5, "[::1]", 1080}});
    ASSERT_TRUE(socks);
    // With socks5h, libcurl leaves resolving the host name to the proxy, whereas plain socks5
    // would resolve it locally.
    EXPECT_EQ(socks->url, "socks5h://[::1]:1080");
    // A direct way in front means no proxy at all, even with an HTTP proxy listed behind it; an
    // empty answer gives the same result.
    EXPECT_FALSE(url_requests::system_proxy_choice({{Kind::direct, "", 0}, {Kind::http, "proxy.example", 3128}}));
    EXPECT_FALSE(url_requests::system_proxy_choice({}));
}

TEST(SystemProxy, EnvironmentVariableSet_SettingsNotAsked)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        bool settings_asked;
        std::string expected_address; // empty: direct
    };
    // NO_PROXY alone is enough to keep the settings from being asked: the result is then direct,
    // although no variable named a proxy. Variables with empty values do not have this effect.
    const std::vector<Case> cases = {
        {"nothing set", {}, true, "system.example:8080"},
        {"empty values count as unset", {{"HTTPS_PROXY", ""}, {"no_proxy", ""}}, true, "system.example:8080"},
        {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://env.example:3128"}}, false, "env.example:3128"},
        {"all_proxy", {{"all_proxy", "env.example:1080"}}, false, "env.example:1080"},
        {"NO_PROXY alone", {{"NO_PROXY", "elsewhere.example"}}, false, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        // This query notes each URL it is given and gives the same proxy for all of them, so
        // system.example:8080 in the result can only have come from here.
        const platform::SystemProxyQuery settings = [&asked](const std::string& url) {
            asked.push_back(url);
            return std::vector<SystemProxy>{{Kind::http, "system.example", 8080}};
        };
        // A missing name yields nullopt and a present but empty one yields an empty string, so the
        // first two rows are different inputs with the same expected outcome.
        const url_requests::Environment environment = [&c](const char* name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        const std::optional<ProxyChoice> choice =
            url_requests::proxy_for_url("https://zt.example.com:20445/inv/api/v1/query/", settings, environment);
        EXPECT_EQ(choice ? choice->address : std::string(), c.expected_address) << c.name;
        // The settings are asked for the scheme, host and port only, never the path.
        EXPECT_EQ(asked, c.settings_asked ? std::vector<std::string>{"https://zt.example.com:20445/"}
                                          : std::vector<std::string>{})
            << c.name;
    }
}

TEST(SystemProxy, BypassEntries_AsWindowsReadsThem)
{
    struct Case {
        const char* entry;
        const char* host;
        bool names;
    };
    for (const Case& c : {Case{"zt.example.com", "ZT.Example.com", true}, Case{"*.example.com", "zt.example.com", true},
                          Case{"*.example.com", "example.com", false}, Case{"10.*", "10.1.2.3", true},
                          Case{"10.*", "110.1.2.3", false}, Case{"<local>", "zenthora", true},
                          Case{"<local>", "zt.example.com", false}, Case{"*", "anything.example", true},
                          Case{"zt*com", "zt.example.org", false}})
        EXPECT_EQ(platform::emulation::bypass_entry_names(c.entry, c.host), c.names) << c.entry << " " << c.host;
}

} // namespace
