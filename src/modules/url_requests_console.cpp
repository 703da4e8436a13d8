// The console entry's questions for the server and the token.
#include "modules/url_requests.h"

#include "platform/platform.h"

#include <iostream>
#include <optional>

namespace url_requests {

namespace {

std::optional<std::string> ask(std::string_view prompt, bool echo)
{
    std::cout << prompt << std::flush;
    return platform::read_console_line(echo);
}

} // namespace

std::optional<std::string> ask_server()
{
    State& s = state();
    s.server_dns = ask("Server DNS: ", true);
    if (!s.server_dns)
        return "the server address";
    return std::nullopt;
}

std::optional<std::string> ask_token()
{
    const std::optional<std::string> token = ask("Enter API Token: ", false);
    if (!token)
        return "the API token";
    State& s = state();
    s.api_token = *token;
    s.header_options = {{"Authorization", s.api_token}};
    return std::nullopt;
}

} // namespace url_requests
