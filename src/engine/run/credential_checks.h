// The run credentials checked before anything is sent or started. A line break in the token
// would end the Authorization header and start others; a "#", "/", "?" or "@" in the server
// address would change where requests go; a leading "-" would make the address an option of
// the Admin tool; an invisible character pasted with a secret would make it a wrong one. Both
// entries (window and console) go through the same check.
#pragma once

#include "engine/run/engine_start.h"

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The sentence for the log when a credential cannot be used as typed, or nothing. It names the
// field and why, and never shows a secret.
std::optional<std::string> credential_problem(const RunCredentials& credentials);

// Why the text is not a host name, an IPv4 address or a bracketed IPv6 address, or nothing.
std::optional<std::string> server_address_problem(std::string_view address);

// Why the text cannot be passed on as it is (it holds a C0 control character or DEL), or nothing.
std::optional<std::string> control_character_problem(std::string_view text);

// Which invisible character the text holds (a no-break or zero-width space, a byte-order mark,
// ...) and at which character, counted from 1, or nothing. Pasted with a token or a password, such
// a character would be sent and read as a wrong one.
std::optional<std::string> invisible_character_problem(std::string_view text);

} // namespace engine
