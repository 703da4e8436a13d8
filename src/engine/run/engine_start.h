// Loading the engine, and the run credentials it holds between the window's hand-over and a run.
#pragma once

#include <string>

namespace engine {

struct RunCredentials {
    std::string server_dns;
    std::string api_token;
    std::string admin_user;
    std::string admin_password;

    bool complete() const;
};

RunCredentials& run_credentials();

// Start-up, in order: the REST client's state, platform discovery (which ends the process on
// an unsupported host), the folders.
void load_engine();

// The folders alone, on any host: a pack check reads packs by both hosts' rules and needs neither
// a server nor the Admin tool, so it also runs on a build machine of another system.
void load_engine_for_pack_check();

} // namespace engine
