// The console entry's questions for the administrator account.
#include "modules/zenthora_admin.h"

#include "platform/platform.h"

#include <iostream>
#include <optional>

namespace zenthora_admin {

namespace {

std::optional<std::string> ask(std::string_view prompt, bool echo)
{
    std::cout << prompt << std::flush;
    return platform::read_console_line(echo);
}

} // namespace

std::optional<std::string> user_input()
{
    State& s = state();
    const std::optional<std::string> user = ask("Zenthora Admin Username: ", true);
    if (!user)
        return "the Zenthora Admin user name";
    s.admin_user = *user;
    const std::optional<std::string> password = ask("Zenthora Admin password: ", false);
    if (!password)
        return "the Zenthora Admin password";
    s.admin_password = *password;
    return std::nullopt;
}

} // namespace zenthora_admin
