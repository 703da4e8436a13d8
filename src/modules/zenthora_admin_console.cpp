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

std::optional<std::string> ask_user()
{
    const std::optional<std::string> user = ask("Zenthora Admin Username: ", true);
    if (!user)
        return "the Zenthora Admin user name";
    state().admin_user = *user;
    return std::nullopt;
}

std::optional<std::string> ask_password()
{
    const std::optional<std::string> password = ask("Zenthora Admin password: ", false);
    if (!password)
        return "the Zenthora Admin password";
    state().admin_password = *password;
    return std::nullopt;
}

} // namespace zenthora_admin
