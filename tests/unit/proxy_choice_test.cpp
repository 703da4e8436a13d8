// The proxy a request to the server goes through, chosen from the environment as libcurl
// would choose it: which variable wins, which hosts NO_PROXY leaves out, and how the proxy is
// named in messages (host and port, never its login).
#include "modules/proxy_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

using url_requests::no_proxy_names;
using url_requests::proxy_for_https;
using url_requests::ProxyChoice;

namespace {

using Variables = std::map<std::string, std::string>;

url_requests::Environment environment_of(const Variables& variables)
{
    return [variables](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

struct ChoiceCase {
    const char* name;
    Variables variables;
    std::string host;
    std::optional<std::string> variable; // nothing: no proxy
    std::string address;
    bool has_login = false;
};

const ChoiceCase choice_cases[] = {
    {"none set", {}, "zt.example.com", std::nullopt, ""},
    {"upper case", {{"HTTPS_PROXY", "http://proxy.corp:3128"}}, "zt.example.com", "HTTPS_PROXY", "proxy.corp:3128"},
    {"lower case wins", {{"https_proxy", "http://low:1"}, {"HTTPS_PROXY", "http://up:2"}}, "zt", "https_proxy", "low:1"},
    {"empty counts as unset", {{"https_proxy", ""}, {"HTTPS_PROXY", "http://up:2"}}, "zt", "HTTPS_PROXY", "up:2"},
    {"all_proxy after the https ones", {{"all_proxy", "http://all:8"}, {"ALL_PROXY", "http://ALL:9"}}, "zt", "all_proxy",
     "all:8"},
    {"ALL_PROXY last", {{"ALL_PROXY", "http://all:9"}}, "zt", "ALL_PROXY", "all:9"},
    {"http_proxy is not for https", {{"http_proxy", "http://plain:80"}}, "zt", std::nullopt, ""},
    {"no scheme, no port", {{"HTTPS_PROXY", "proxy.corp"}}, "zt", "HTTPS_PROXY", "proxy.corp:1080"},
    {"https proxy without port", {{"HTTPS_PROXY", "https://proxy.corp"}}, "zt", "HTTPS_PROXY", "proxy.corp:443"},
    {"login never in the address", {{"HTTPS_PROXY", "http://me:s3cret@proxy.corp:8080"}}, "zt", "HTTPS_PROXY",
     "proxy.corp:8080", true},
    {"IPv6 proxy", {{"HTTPS_PROXY", "http://[fd00::1]:3128"}}, "zt", "HTTPS_PROXY", "[fd00::1]:3128"},
    {"unreadable URL named by its variable only", {{"HTTPS_PROXY", "http://pro xy:99999"}}, "zt", "HTTPS_PROXY", ""},
    {"NO_PROXY names the server", {{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", "zt.example.com"}}, "zt.example.com",
     std::nullopt, ""},
    {"no_proxy wins over NO_PROXY", {{"HTTPS_PROXY", "http://p:1"}, {"no_proxy", "other"}, {"NO_PROXY", "zt"}}, "zt",
     "HTTPS_PROXY", "p:1"},
    {"NO_PROXY star", {{"ALL_PROXY", "http://p:1"}, {"NO_PROXY", "*"}}, "anything", std::nullopt, ""},
};

TEST(ProxyChoice, EnvironmentPrecedenceAndNames_AsLibcurlReadsThem)
{
    for (const ChoiceCase& c : choice_cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ProxyChoice> choice = proxy_for_https(c.host, environment_of(c.variables));
        ASSERT_EQ(choice.has_value(), c.variable.has_value());
        if (!choice)
            continue;
        EXPECT_EQ(choice->variable, *c.variable);
        EXPECT_EQ(choice->url, c.variables.at(*c.variable));
        EXPECT_EQ(choice->address, c.address);
        EXPECT_EQ(choice->has_login, c.has_login);
        EXPECT_EQ(choice->address.find("s3cret"), std::string::npos);
    }
}

struct NoProxyCase {
    const char* host;
    const char* no_proxy;
    bool names;
};

const NoProxyCase no_proxy_cases[] = {
    {"zt.example.com", "example.com", true},
    {"zt.example.com", ".example.com", true},
    {"ZT.Example.COM", "example.com.", true},
    {"zt.example.com.", "zt.example.com", true},
    {"notexample.com", "example.com", false},
    {"example.com", "zt.example.com", false},
    {"zt.example.com", "other.org, example.com", true},
    {"zt.example.com", "other.org example.com", true},
    {"zt.example.com", ",,  ,", false},
    {"zt.example.com", "", false},
    {"10.1.2.3", "10.0.0.0/8", true},
    {"11.1.2.3", "10.0.0.0/8", false},
    {"10.1.2.3", "10.1.2.3", true},
    {"10.1.2.3", "10.1.2.4", false},
    {"10.1.2.3", "0.0.0.0/0", true},
    {"10.1.2.3", "1.2.3", false},
    {"[fd00::1]", "fd00::1", true},
    {"[fd00::1]", "FD00::1", true},
    {"[fd00::1]", "fd00::2", false},
    {"anything", "*", true},
};

TEST(ProxyChoice, NoProxyList_NamesHostsDomainsAndNetworks)
{
    for (const NoProxyCase& c : no_proxy_cases) {
        SCOPED_TRACE(std::string(c.host) + " in \"" + c.no_proxy + "\"");
        EXPECT_EQ(no_proxy_names(c.host, c.no_proxy), c.names);
    }
}

} // namespace
