/*
 * Walks a table tying each variable to its credentials field, gathers values and missing names,
 * and returns a full set, the missing names, or neither.
 */
#include "cli/credential_variables.h"

#include <QString>
#include <QtGlobal>

#include <iterator>

namespace {

struct Variable {
    const char* name;
    std::string engine::RunCredentials::*field;
    bool secret;
};

constexpr Variable variables[] = {
    {"ZENTHORA_SERVER", &engine::RunCredentials::server_dns, false},
    {"ZENTHORA_API_TOKEN", &engine::RunCredentials::api_token, true},
    {"ZENTHORA_ADMIN_USER", &engine::RunCredentials::admin_user, false},
    {"ZENTHORA_ADMIN_PASSWORD", &engine::RunCredentials::admin_password, true},
};

} // namespace

CredentialVariables take_credential_variables()
{
    CredentialVariables taken;
    engine::RunCredentials given;
    for (const Variable& variable : variables) {
        // On Windows from the wide environment, so that every letter arrives; the engine's text is UTF-8.
        const QString value = qEnvironmentVariable(variable.name);
        if (value.isEmpty())
            taken.unset.emplace_back(variable.name);
        else
            given.*variable.field = value.toStdString();
        // Done for an incomplete set too, and after the value is copied; a second call would find
        // the secrets unset.
        if (variable.secret)
            qunsetenv(variable.name);
    }
    // With only ZENTHORA_SERVER set, three names stay in unset and the value read is dropped; with
    // none set, all four are missing and the list is cleared, so nothing is reported.
    if (taken.unset.empty())
        taken.credentials = std::move(given);
    else if (taken.unset.size() == std::size(variables))
        taken.unset.clear();
    return taken;
}
