#include "engine/run/console_credentials.h"

#include "modules/url_requests.h"
#include "modules/zenthora_admin.h"
#include "platform/kept_secrets.h"

#include <optional>

namespace engine {

namespace {

struct KeptCredentials {
    std::string admin_user;
    platform::KeptSecrets secrets;
};

// The remembered user of the server just read and that user's whole pair; nothing when the
// store remembers no user, keeps half a pair or less, or cannot be asked.
std::optional<KeptCredentials> kept_credentials(platform::SecretStore* store, ConsoleCredentials& read)
{
    if (store == nullptr)
        return std::nullopt;
    const std::string& server = read.credentials.server_dns;
    const platform::FoundUser user = platform::find_kept_user(*store, server);
    read.store_unavailable = user.unavailable;
    if (!user.admin_user)
        return std::nullopt;
    platform::FoundSecrets found = platform::find_kept_secrets(*store, server, *user.admin_user);
    read.store_unavailable = found.unavailable;
    if (!found.secrets)
        return std::nullopt;
    return KeptCredentials{*user.admin_user, std::move(*found.secrets)};
}

void fill_in_answers(ConsoleCredentials& read)
{
    read.credentials.server_dns = url_requests::state().server_dns.value_or("");
    read.credentials.api_token = url_requests::state().api_token;
    read.credentials.admin_user = zenthora_admin::state().admin_user;
    read.credentials.admin_password = zenthora_admin::state().admin_password;
}

// The REST client's questions (the token after the server), then the Admin command line's.
std::optional<std::string> ask_the_rest()
{
    std::optional<std::string> missing = url_requests::ask_token();
    if (!missing)
        missing = zenthora_admin::ask_user();
    if (!missing)
        missing = zenthora_admin::ask_password();
    return missing;
}

} // namespace

ConsoleCredentials read_console_credentials(platform::SecretStore* store)
{
    ConsoleCredentials read;
    std::optional<std::string> missing = url_requests::ask_server();
    fill_in_answers(read);
    if (!missing) {
        if (const std::optional<KeptCredentials> kept = kept_credentials(store, read)) {
            url_requests::state().api_token = kept->secrets.api_token;
            url_requests::gui_input();
            zenthora_admin::state().admin_user = kept->admin_user;
            zenthora_admin::state().admin_password = kept->secrets.admin_password;
            read.from_store = true;
        } else {
            missing = ask_the_rest();
        }
        fill_in_answers(read);
    }
    read.missing = missing.value_or("");
    return read;
}

} // namespace engine
