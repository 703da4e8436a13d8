#include "engine/token_check_report.h"

namespace main_app {

namespace {

using url_requests::TokenCheck;
using url_requests::TokenCheckResult;

// " (what the transport said)", when it said anything.
std::string detail_text(const std::string& detail)
{
    // The leading space belongs to the result, so callers append it directly to a sentence and an
    // empty detail leaves no gap or empty parentheses.
    return detail.empty() ? std::string() : " (" + detail + ")";
}

// "status 502 (an error page, not the server's own answer): a proxy in front of the server could
// not reach it"
std::string status_text(const TokenCheckResult& result)
{
    // The result has no final full stop: the log line adds one, while the reason is stored without
    // it.
    return "status " + std::to_string(result.status) +
           (result.web_page ? " (an error page, not the server's own answer)" : "") + ": " +
           url_requests::status_meaning(result.status);
}

// Gives the record's short label only; the status number itself goes into the reason. 502 and 504
// are the gateway statuses of HTTP, so they are laid to the proxy, while 500 or 503 gives "server
// failure".
std::string failure_of_status(long status)
{
    if (status == 429)
        return "server busy";
    if (status == 502 || status == 504)
        return "proxy failure";
    return "server failure";
}

} // namespace

TokenCheckReport token_check_report(const TokenCheckResult& result, const std::string& server_dns)
{
    switch (result.outcome) {
    case TokenCheck::accepted:
    case TokenCheck::refused:
        break;
    case TokenCheck::server_failed:
        return {{"The API token was not checked: the answer from " + server_dns + " was " + status_text(result) + ".",
                 "The token itself may well be right.  Please try again later and re-trigger upload"},
                failure_of_status(result.status),
                "the API token was not checked: " + status_text(result)};
    case TokenCheck::unexpected_answer:
        return {{"The API token was not checked: the answer from " + server_dns + " was " + status_text(result) + ".",
                 "Please check that " + server_dns +
                     " is the Zenthora server (and any proxy on the way to it) and re-trigger upload"},
                "unexpected answer",
                "the API token was not checked: " + status_text(result)};
    case TokenCheck::unreachable:
        return {{"The server " + server_dns + " could not be reached" + detail_text(result.detail) + ".",
                 "Please check the server name and the network connection and re-trigger upload"},
                "unreachable",
                "the server could not be reached" + detail_text(result.detail)};
    case TokenCheck::untrusted_certificate:
        return {{"The certificate of the server " + server_dns + " is not trusted" + detail_text(result.detail) + ".",
                 "Add the certificate authority that signed it to this computer's trusted certificates "
                 "(or name a PEM file that holds it in the SSL_CERT_FILE environment variable) "
                 "and re-trigger upload"},
                "certificate not trusted",
                "the server's certificate is not trusted" + detail_text(result.detail)};
    }
    return {{"Incorrect API token supplied.  Please correct and re-trigger upload"},
            "token refused",
            "the API token was refused with status " + std::to_string(result.status)};
}

} // namespace main_app
