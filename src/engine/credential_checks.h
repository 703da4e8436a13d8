// The run credentials checked before anything is sent or started. A line break in the token
// would end the Authorization header and start others; a "#", "/", "?" or "@" in the server
// address would change where requests go; a leading "-" would make the address an option of
// the Admin tool. Both entries (window and console) go through the same check.
#pragma once

#include "engine/engine.h"

#include <optional>
#include <string>
#include <string_view>

namespace main_app {

// The sentence for the log when a credential cannot be used as typed, or nothing. It names the
// field and why, and never shows a secret.
std::optional<std::string> credential_problem(const RunCredentials& credentials);

// Why the text is not a host name, an IPv4 address or a bracketed IPv6 address, or nothing.
std::optional<std::string> server_address_problem(std::string_view address);

// Why the text cannot be passed on as it is (it holds a C0 control character or DEL), or nothing.
std::optional<std::string> control_character_problem(std::string_view text);

} // namespace main_app
