#include "platform/kept_secrets.h"

#include "common/ascii_case.h"
#include "common/visible_text.h"

namespace platform {

namespace {

// A host name holds no blank, so the last " on " always starts the server, whatever the user
// name holds.
std::string key_of(const std::string& secret, const std::string& server, const std::string& admin_user)
{
    return "Zenthora Uploader " + secret + " of " + admin_user + " on " + lower_ascii(server);
}

// The store's own words may come from another process: shown, they are shown harmless.
std::string problem_of(const SecretResult& result)
{
    return result.problem.empty() ? std::string("the store did not do it and gave no reason") : visible_text(result.problem);
}

// Removes the server's remembered user when it is admin_user; another user stays remembered.
std::string forget_remembered_user(SecretStore& store, const std::string& server, const std::string& admin_user)
{
    const FoundUser remembered = find_kept_user(store, server);
    if (!remembered.unavailable.empty())
        return remembered.unavailable;
    if (remembered.admin_user != admin_user)
        return {};
    const SecretResult removed = store.remove(admin_user_key(server));
    return removed.answer == SecretAnswer::unavailable ? problem_of(removed) : std::string();
}

} // namespace

std::string api_token_key(const std::string& server, const std::string& admin_user)
{
    return key_of("API token", server, admin_user);
}

std::string admin_password_key(const std::string& server, const std::string& admin_user)
{
    return key_of("Admin password", server, admin_user);
}

std::string admin_user_key(const std::string& server)
{
    return "Zenthora Uploader Admin user on " + lower_ascii(server);
}

FoundUser find_kept_user(SecretStore& store, const std::string& server)
{
    FoundUser found;
    const SecretResult user = store.read(admin_user_key(server));
    if (user.answer == SecretAnswer::unavailable)
        found.unavailable = problem_of(user);
    else if (user.answer == SecretAnswer::done && !user.secret.empty())
        found.admin_user = user.secret;
    return found;
}

FoundSecrets find_kept_secrets(SecretStore& store, const std::string& server, const std::string& admin_user)
{
    FoundSecrets found;
    const SecretResult token = store.read(api_token_key(server, admin_user));
    if (token.answer == SecretAnswer::unavailable) {
        found.unavailable = problem_of(token);
        return found;
    }
    if (token.answer == SecretAnswer::absent)
        return found;
    const SecretResult password = store.read(admin_password_key(server, admin_user));
    if (password.answer == SecretAnswer::unavailable) {
        found.unavailable = problem_of(password);
        return found;
    }
    if (password.answer == SecretAnswer::done)
        found.secrets = KeptSecrets{token.secret, password.secret};
    return found;
}

std::string keep_secrets(SecretStore& store, const std::string& server, const std::string& admin_user,
                         const KeptSecrets& secrets)
{
    // While the pair is rewritten nobody may take it by the remembered user: the new token with
    // the old password would be a wrong pair.
    if (const std::string problem = forget_remembered_user(store, server, admin_user); !problem.empty())
        return problem;
    const SecretResult token = store.write(api_token_key(server, admin_user), secrets.api_token);
    if (token.answer != SecretAnswer::done)
        return problem_of(token);
    const SecretResult password = store.write(admin_password_key(server, admin_user), secrets.admin_password);
    if (password.answer != SecretAnswer::done) {
        // Half a pair is never used; it is not left behind either.
        store.remove(api_token_key(server, admin_user));
        return problem_of(password);
    }
    const SecretResult user = store.write(admin_user_key(server), admin_user);
    if (user.answer != SecretAnswer::done) {
        // Kept all or not at all: a pair the console cannot find would surprise whoever kept it.
        store.remove(api_token_key(server, admin_user));
        store.remove(admin_password_key(server, admin_user));
        return problem_of(user);
    }
    return {};
}

std::string forget_secrets(SecretStore& store, const std::string& server, const std::string& admin_user)
{
    if (const std::string problem = forget_remembered_user(store, server, admin_user); !problem.empty())
        return problem;
    for (const std::string& key : {api_token_key(server, admin_user), admin_password_key(server, admin_user)}) {
        const SecretResult removed = store.remove(key);
        if (removed.answer == SecretAnswer::unavailable)
            return problem_of(removed);
    }
    return {};
}

} // namespace platform
