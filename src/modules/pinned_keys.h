// The public keys the user trusted, one per server, kept in the program's settings for the user
// (not in the base folder, which another user of the computer may share): a later run trusts the
// server's self-signed certificate by its key without asking again.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace url_requests {

struct PinnedKeys {
    // The pin ("sha256//" and base64) kept for the server, as typed, letter case aside.
    std::function<std::optional<std::string>(const std::string& server)> read;
    // Keeps the pin for the server, replacing any other; false when the settings cannot be written.
    std::function<bool(const std::string& server, const std::string& pin)> write;
};

// The user's settings of the program (QSettings: the registry on Windows, a property list on
// macOS, a file under the configuration folder elsewhere).
PinnedKeys user_pinned_keys();

} // namespace url_requests
