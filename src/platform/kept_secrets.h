// A server's API token and Admin password kept between runs in the system's store, under keys
// that name the program, the server (letter case aside) and the Admin user. Both are kept and
// found together: a pair with one half missing counts as nothing kept. The Admin user whose pair
// was kept last is remembered for the server too, so that the console, which asks for the token
// before the user, can look the pair up from the server alone.
#pragma once

#include "platform/secret_store.h"

#include <optional>
#include <string>

namespace platform {

struct KeptSecrets {
    std::string api_token;
    std::string admin_password;
};

// The store's keys of the two secrets, as the store's own lists show them.
std::string api_token_key(const std::string& server, const std::string& admin_user);
std::string admin_password_key(const std::string& server, const std::string& admin_user);
std::string admin_user_key(const std::string& server);

struct FoundSecrets {
    std::optional<KeptSecrets> secrets; // both halves, or nothing
    std::string unavailable;            // why the store could not be asked; empty when it could
};

FoundSecrets find_kept_secrets(SecretStore& store, const std::string& server, const std::string& admin_user);

struct FoundUser {
    std::optional<std::string> admin_user; // the user whose pair was kept last for the server
    std::string unavailable;               // why the store could not be asked; empty when it could
};

// The remembered user only: whether its pair is still whole is find_kept_secrets's to say.
FoundUser find_kept_user(SecretStore& store, const std::string& server);

// Each returns why the store could not do it; empty when done. Forgetting what was never kept
// is done. Keeping makes the user the server's remembered one once both halves are written;
// forgetting also forgets the remembered user when it is that user.
std::string keep_secrets(SecretStore& store, const std::string& server, const std::string& admin_user,
                         const KeptSecrets& secrets);
std::string forget_secrets(SecretStore& store, const std::string& server, const std::string& admin_user);

} // namespace platform
