// The run credentials of the console entry, read once: the server address from standard input
// first; then, when the system's store remembers an Admin user for that server and keeps both
// the API token and the Admin password for that user, all three from the store; otherwise the
// token, the Admin user and the password from standard input, in that order.
#pragma once

#include "engine/run/engine_start.h"

#include <string>

namespace platform {
class SecretStore;
}

namespace engine {

struct ConsoleCredentials {
    RunCredentials credentials;
    // The answer standard input ended before ("the API token", ...); empty when all were given.
    std::string missing;
    // The Admin user, the token and the password came from the store.
    bool from_store = false;
    // Why the store could not be asked; empty when it could, or when there is none.
    std::string store_unavailable;
};

// Without a store, every answer comes from standard input. The REST client's and the Admin
// command line's states hold the answers afterwards.
ConsoleCredentials read_console_credentials(platform::SecretStore* store);

} // namespace engine
