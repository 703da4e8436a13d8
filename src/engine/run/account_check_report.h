// What the log and the run record say when the Admin tool's account check does not pass. Only
// an account the server refused is the user's to correct; a server this computer cannot reach,
// and a tool that could not be started or did not end by itself, each say so instead, with the
// tool's last lines of output.
#pragma once

#include "modules/zenthora_admin.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct AccountCheckReport {
    std::vector<std::string> lines; // for the log, in order
    std::string_view end;           // for the record: one of run_end's results
    std::string reason;             // for the record: what happened, in a few words
};

// Why no connection can be made to the server, or nothing; asked only when the tool ended
// with a status that would otherwise read as a refused account.
using ConnectionProblem = std::function<std::optional<std::string>()>;

// For a check that did not pass (any outcome but accepted).
AccountCheckReport account_check_report(const zenthora_admin::AccountCheck& check, const std::string& server_dns,
                                        const std::string& admin_path, const ConnectionProblem& connection_problem);

} // namespace engine
