// What the log and the run record say when the token check does not pass. Only a refused token
// is the user's to correct; a server or a proxy that failed, an answer that is not about the
// token, and a server that could not be asked each say what happened and what to do instead.
#pragma once

#include "modules/url_requests.h"

#include <string>
#include <vector>

namespace engine {

struct TokenCheckReport {
    std::vector<std::string> lines; // for the log, in order
    std::string failure;            // for the record: "token refused", "proxy failure", ...
    std::string reason;             // for the record: what happened, in a few words
};

// For a check that did not pass (any outcome but accepted).
TokenCheckReport token_check_report(const url_requests::TokenCheckResult& result, const std::string& server_dns);

} // namespace engine
