// The console entry's questions for the server and the token.
#include "modules/url_requests.h"

#include "platform/platform.h"

#include <iostream>

namespace url_requests {

namespace {

std::string ask(std::string_view prompt, bool echo)
{
    std::cout << prompt << std::flush;
    // The end of input counts as an empty answer; the token check then reports the problem.
    return platform::read_console_line(echo).value_or("");
}

} // namespace

std::string user_input()
{
    State& s = state();
    s.server_dns = ask("Server DNS: ", true);
    s.api_token = ask("Enter API Token: ", false);
    s.header_options = {{"Authorization", s.api_token}};
    return *s.server_dns;
}

} // namespace url_requests
