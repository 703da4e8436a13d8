// The four run credentials from the environment, for scripts and pipelines: ZENTHORA_SERVER,
// ZENTHORA_API_TOKEN, ZENTHORA_ADMIN_USER and ZENTHORA_ADMIN_PASSWORD. They count only when all
// four are set and not empty; they are read once and never printed, and the two secrets are
// taken out of the environment then, so that no program started by the run inherits them.
#pragma once

#include "engine/engine.h"

#include <optional>
#include <string>
#include <vector>

struct CredentialVariables {
    std::optional<engine::RunCredentials> credentials; // all four, or nothing
    std::vector<std::string> unset;                    // the names missing when some were set
};

CredentialVariables take_credential_variables();
