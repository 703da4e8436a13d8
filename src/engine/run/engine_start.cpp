/*
 * Holds the one set of run credentials for the process and brings the engine up in either of two
 * ways, both ending with the workspace set up from the executable's path.
 */
#include "engine/run/engine_start.h"

#include "engine/base/workspace.h"
#include "modules/url_requests.h"
#include "modules/zenthora_admin.h"
#include "platform/platform.h"

namespace engine {

bool RunCredentials::complete() const
{
    return !server_dns.empty() && !api_token.empty() && !admin_user.empty() && !admin_password.empty();
}

RunCredentials& run_credentials()
{
    static RunCredentials credentials;
    return credentials;
}

void load_engine()
{
    url_requests::state() = url_requests::State();
    zenthora_admin::discover_platform();
    set_up_workspace(platform::executable_path());
}

void load_engine_for_pack_check()
{
    // Discovery ends the process on an unsupported host, so the host is asked first.
    if (platform::host_platform())
        zenthora_admin::discover_platform();
    set_up_workspace(platform::executable_path());
}

} // namespace engine
