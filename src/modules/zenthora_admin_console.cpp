// The console entry's questions for the administrator account.
#include "modules/zenthora_admin.h"

#include "platform/platform.h"

#include <iostream>

namespace zenthora_admin {

namespace {

std::string ask(std::string_view prompt, bool echo)
{
    std::cout << prompt << std::flush;
    // The end of input counts as an empty answer; the account check then reports the problem.
    return platform::read_console_line(echo).value_or("");
}

} // namespace

void user_input()
{
    State& s = state();
    s.admin_user = ask("Zenthora Admin Username: ", true);
    s.admin_password = ask("Zenthora Admin password: ", false);
}

} // namespace zenthora_admin
