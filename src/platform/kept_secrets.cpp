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

} // namespace

std::string api_token_key(const std::string& server, const std::string& admin_user)
{
    return key_of("API token", server, admin_user);
}

std::string admin_password_key(const std::string& server, const std::string& admin_user)
{
    return key_of("Admin password", server, admin_user);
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
    const SecretResult token = store.write(api_token_key(server, admin_user), secrets.api_token);
    if (token.answer != SecretAnswer::done)
        return problem_of(token);
    const SecretResult password = store.write(admin_password_key(server, admin_user), secrets.admin_password);
    if (password.answer != SecretAnswer::done) {
        // Half a pair is never used; it is not left behind either.
        store.remove(api_token_key(server, admin_user));
        return problem_of(password);
    }
    return {};
}

std::string forget_secrets(SecretStore& store, const std::string& server, const std::string& admin_user)
{
    for (const std::string& key : {api_token_key(server, admin_user), admin_password_key(server, admin_user)}) {
        const SecretResult removed = store.remove(key);
        if (removed.answer == SecretAnswer::unavailable)
            return problem_of(removed);
    }
    return {};
}

} // namespace platform
