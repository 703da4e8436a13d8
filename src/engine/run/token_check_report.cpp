/*
 * Turns the result of a token check that did not pass into the words for the user and for the run
 * record. token_check_report chooses by outcome and hands certificate, proxy and redirect cases to
 * a helper of their own; the rest it words itself. Each report pairs what happened with advice on
 * what to do, then adds a short failure label and a reason for the record. Nothing is logged or
 * stored here: the caller does that with the returned report.
 */
#include "engine/run/token_check_report.h"

#include "common/visible_text.h"

namespace engine {

namespace {

using url_requests::TokenCheck;
using url_requests::TokenCheckResult;

// " (what the transport said)", when it said anything.
std::string detail_text(const std::string& detail)
{
    return detail.empty() ? std::string() : " (" + detail + ")";
}

// "status 502 (an error page, not the server's own answer): a proxy in front of the server could
// not reach it"
std::string status_text(const TokenCheckResult& result)
{
    // Used for the log line and for the record's reason alike, so both give the same account of a
    // status.
    return "status " + std::to_string(result.status) +
           (result.web_page ? " (an error page, not the server's own answer)" : "") + ": " +
           url_requests::status_meaning(result.status);
}

// Sorts a failed answer for the record. 429 is a server that wants fewer requests, 502 and 504
// come from a proxy or gateway that got no proper answer from behind it, and the rest, such as 500
// or 503, count as the server's own failure.
std::string failure_of_status(long status)
{
    if (status == 429)
        return "server busy";
    if (status == 502 || status == 504)
        return "proxy failure";
    return "server failure";
}

// Each kind with the advice that fixes it: a trusted authority fixes neither a certificate for
// another name nor an expired one.
TokenCheckReport certificate_report(const TokenCheckResult& result, const std::string& server_dns)
{
    using Kind = url_requests::CertificateProblem::Kind;
    const url_requests::CertificateProblem& certificate = result.certificate;
    const std::string certificate_of = "The certificate of the server " + server_dns;
    // issuer_not_trusted leaves the switch for the report at the end of the function, which also
    // serves a value that no case names.
    switch (certificate.kind) {
    case Kind::issuer_not_trusted:
        break;
    case Kind::other_name: {
        // The names may be unknown. With "a.example" the text becomes "is issued for another name
        // (a.example)" and the advice repeats it; without names the brackets are dropped and the
        // advice stays general.
        const std::string issued_for = certificate.names.empty() ? "" : " (" + certificate.names + ")";
        return {{certificate_of + " is issued for another name" + issued_for + detail_text(result.detail) + ".",
                 certificate.names.empty()
                     ? "Type the server as one of the names its certificate is issued for and re-trigger upload"
                     : "Type the server as one of " + certificate.names + " and re-trigger upload"},
                "certificate for another name",
                "the server's certificate is issued for another name" + issued_for};
    }
    // The clock is mentioned because validity is judged by this computer's time: a clock set a
    // year ahead makes a good certificate look expired.
    case Kind::expired:
        return {{certificate_of + " has expired" + detail_text(result.detail) + ".",
                 "The server's certificate must be renewed by its administrator (or this computer's clock set "
                 "right); then re-trigger upload"},
                "certificate expired",
                "the server's certificate has expired"};
    case Kind::not_yet_valid:
        return {{certificate_of + " is not valid yet" + detail_text(result.detail) + ".",
                 "The server's certificate must be renewed with a valid start date by its administrator (or this "
                 "computer's clock set right); then re-trigger upload"},
                "certificate not yet valid",
                "the server's certificate is not valid yet"};
    // Running again is the advice because the question about a new key is asked at the start of a
    // run, in server_trusted.
    case Kind::key_differs:
        return {{certificate_of + " has another public key than the one trusted for it" + detail_text(result.detail) +
                     "; nothing more is sent to it.",
                 "Run again to see the new certificate and decide whether to trust it"},
                "certificate key changed",
                "the server's certificate has another public key than the one trusted for it"};
    case Kind::bundle_unreadable: {
        // With no name known, the sentence still reads well: "The certificate bundle file, named
        // by ...".
        const std::string bundle = certificate.bundle.empty() ? "file" : certificate.bundle;
        // The transport's own sentence names the file and what is wrong with it.
        const bool said = result.detail.starts_with("the certificate bundle ");
        // Only the first letter is replaced, to begin a sentence: "the certificate bundle x ..."
        // becomes "The certificate bundle x ...". The starts_with test ensures that there is a
        // letter to replace. If the wording of that prefix changes in the transport, the general
        // sentence is used, with the detail in brackets.
        return {{said ? "T" + result.detail.substr(1) + "."
                      : "The certificate bundle " + bundle + ", named by the SSL_CERT_FILE environment variable, "
                        "cannot be used" + detail_text(result.detail) + ".",
                 "Name a readable PEM file in SSL_CERT_FILE (or unset it to trust this computer's certificates) "
                 "and re-trigger upload"},
                "certificate bundle unreadable",
                "the certificate bundle " + bundle + " named by SSL_CERT_FILE cannot be used"};
    }
    }
    // Unlike the other certificate kinds, this one also puts the transport's detail in the
    // record's reason, since "not trusted" alone says little about the cause.
    return {{certificate_of + " is not trusted" + detail_text(result.detail) + ".",
             "Add the certificate authority that signed it to this computer's trusted certificates "
             "(or name a PEM file that holds it in the SSL_CERT_FILE environment variable) "
             "and re-trigger upload"},
            "certificate issuer not trusted",
            "the server's certificate is not trusted" + detail_text(result.detail)};
}

// The proxy comes from this computer's environment: the user can change it there, or leave the
// server out of it.
TokenCheckReport proxy_report(const TokenCheckResult& result, const std::string& server_dns)
{
    using Kind = url_requests::ProxyFailure::Kind;
    const url_requests::ProxyFailure& proxy = result.proxy;
    // The last label is also the fallback: a kind other than the three tested is recorded as
    // unreachable.
    const std::string failure = proxy.kind == Kind::login_required   ? "proxy login required"
                                : proxy.kind == Kind::tunnel_refused ? "proxy refused"
                                : proxy.kind == Kind::unreadable     ? "proxy setting unreadable"
                                                                     : "proxy unreachable";
    // A proxy from the system's settings is left out for a server by their bypass list.
    const std::string leave_out = proxy.from_system ? "the bypass list of this computer's proxy settings" : "NO_PROXY";
    // A proxy that wants a login is there and answering, so the user is not told to check its
    // setting but to go around it or have it opened. Otherwise the advice names where the setting
    // came from: with the variable HTTPS_PROXY it reads "Please check the proxy set in HTTPS_PROXY
    // (or add ... to NO_PROXY)".
    const std::string advice =
        proxy.kind == Kind::login_required
            ? "Please add " + server_dns + " to " + leave_out + " (or have the proxy's administrator let this computer "
              "through without a login) and re-trigger upload"
            : "Please check the proxy " + (proxy.from_system ? std::string("in this computer's proxy settings")
                                                             : "set in " + proxy.variable) +
                  " (or add " + server_dns + " to " + leave_out + ") and re-trigger upload";
    // The detail is part of the sentence here, not an extra in brackets, so a proxy failure has to
    // arrive with one.
    return {{"The API token was not checked: " + result.detail + ".", advice},
            failure,
            "the API token was not checked: " + result.detail};
}

// The answer would come from another server, which must not be sent the token and whose answer
// would say nothing about it.
TokenCheckReport redirect_report(const TokenCheckResult& result, const std::string& server_dns)
{
    // The target is text the server sent, so it goes through shown_text before it reaches the log
    // or the record.
    const std::string target = shown_text(result.redirect_to);
    return {{"The API token was not checked: " + server_dns + " answered with status " +
                 std::to_string(result.status) + ", a redirect to " + target +
                 ", which is not this server; the token is not sent there.",
             "Please type the Zenthora server's own name (not one that redirects to it) and re-trigger upload"},
            "redirected elsewhere",
            "the API token was not checked: the server redirected the check to " + target};
}

} // namespace

TokenCheckReport token_check_report(const TokenCheckResult& result, const std::string& server_dns)
{
    // accepted is listed beside refused only to complete the switch. A caller must not pass it,
    // because it would get the refused token's report.
    switch (result.outcome) {
    case TokenCheck::accepted:
    case TokenCheck::refused:
        break;
    // The user is told that the token may be right, because a server that failed has given no
    // verdict on it.
    case TokenCheck::server_failed:
        return {{"The API token was not checked: the answer from " + server_dns + " was " + status_text(result) + ".",
                 "The token itself may well be right.  Please try again later and re-trigger upload"},
                failure_of_status(result.status),
                "the API token was not checked: " + status_text(result)};
    // Same account of the status as above, but the advice doubts the server name instead of asking
    // for patience: the answer does not look like one from the expected server.
    case TokenCheck::unexpected_answer:
        return {{"The API token was not checked: the answer from " + server_dns + " was " + status_text(result) + ".",
                 "Please check that " + server_dns +
                     " is the Zenthora server (and any proxy on the way to it) and re-trigger upload"},
                "unexpected answer",
                "the API token was not checked: " + status_text(result)};
    // The detail serves as the whole sentence in both the log and the record, with its own full
    // stop, as only the advice is added to it.
    case TokenCheck::answer_too_large:
        return {{result.detail + "  Please check the server name and re-trigger upload"},
                "answer too large",
                result.detail};
    // The log line names the server; the record's reason leaves the name out.
    case TokenCheck::unreachable:
        return {{"The server " + server_dns + " could not be reached" + detail_text(result.detail) + ".",
                 "Please check the server name and the network connection and re-trigger upload"},
                "unreachable",
                "the server could not be reached" + detail_text(result.detail)};
    case TokenCheck::proxy_failed:
        return proxy_report(result, server_dns);
    case TokenCheck::redirected_elsewhere:
        return redirect_report(result, server_dns);
    case TokenCheck::untrusted_certificate:
        return certificate_report(result, server_dns);
    }
    // Reached by a refused token, the one outcome where correcting the token is the advice. The
    // status is kept for the record and not shown in the log line.
    return {{"Incorrect API token supplied.  Please correct and re-trigger upload"},
            "token refused",
            "the API token was refused with status " + std::to_string(result.status)};
}

} // namespace engine
