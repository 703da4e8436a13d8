#include "engine/run/console_credentials.h"

#include "modules/url_requests.h"
#include "modules/zenthora_admin.h"
#include "platform/kept_secrets.h"

#include <optional>

namespace engine {

namespace {

// The secrets the store keeps for the server and user just read; nothing when it keeps none
// or cannot be asked.
std::optional<platform::KeptSecrets> kept_secrets(platform::SecretStore* store, ConsoleCredentials& read)
{
    if (store == nullptr)
        return std::nullopt;
    platform::FoundSecrets found =
        platform::find_kept_secrets(*store, read.credentials.server_dns, read.credentials.admin_user);
    read.store_unavailable = found.unavailable;
    return found.secrets;
}

void fill_in_answers(ConsoleCredentials& read)
{
    read.credentials.server_dns = url_requests::state().server_dns.value_or("");
    read.credentials.api_token = url_requests::state().api_token;
    read.credentials.admin_user = zenthora_admin::state().admin_user;
    read.credentials.admin_password = zenthora_admin::state().admin_password;
}

} // namespace

ConsoleCredentials read_console_credentials(platform::SecretStore* store)
{
    ConsoleCredentials read;
    std::optional<std::string> missing = url_requests::ask_server();
    if (!missing)
        missing = zenthora_admin::ask_user();
    fill_in_answers(read);
    if (!missing) {
        if (const std::optional<platform::KeptSecrets> kept = kept_secrets(store, read)) {
            url_requests::state().api_token = kept->api_token;
            url_requests::gui_input();
            zenthora_admin::state().admin_password = kept->admin_password;
            read.from_store = true;
        } else {
            missing = url_requests::ask_token();
            if (!missing)
                missing = zenthora_admin::ask_password();
        }
        fill_in_answers(read);
    }
    read.missing = missing.value_or("");
    return read;
}

} // namespace engine
