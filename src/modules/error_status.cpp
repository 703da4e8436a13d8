// What an error status means to the person reading the log. Every request words its failures
// here, so that a 413 from a proxy reads the same whichever step met it.
#include "modules/url_requests.h"

namespace url_requests {

namespace {

// A JSON error body usually says what the server disliked; a page of markup from a proxy does not.
std::string body_excerpt(std::string_view body)
{
    const Json parsed = parse_json_or_discarded(body);
    return parsed.is_discarded() ? std::string() : json_excerpt(parsed);
}

} // namespace

std::string status_meaning(long status)
{
    if (status == 413)
        return "the request is larger than the server or a proxy in front of it accepts";
    if (status == 401 || status == 403)
        return "the API token lacks the right to do this";
    // The path names an endpoint, and often an object: either may be missing (an object deleted
    // on the server since the run that created it).
    if (status == 404)
        return "the server has no such endpoint or object";
    if (status == 429)
        return "the server is too busy to take more requests";
    // Gateway answers: the proxy in front of the server speaks for a server it could not use.
    if (status == 502)
        return "a proxy in front of the server could not reach it";
    if (status == 504)
        return "a proxy in front of the server gave up waiting for it";
    if (status >= 500 && status <= 599)
        return "the server failed";
    if (status >= 400 && status <= 499)
        return "the server refused the request";
    if (status >= 300 && status <= 399)
        return "the server sends the request elsewhere";
    return "the server did not carry out the request";
}

std::string answered_with_status(std::string_view request, long status, std::string_view body)
{
    std::string text = "The server answered " + std::string(request) + " with status " + std::to_string(status) +
                       ": " + status_meaning(status);
    if (const std::string excerpt = body_excerpt(body); !excerpt.empty())
        text += " (" + excerpt + ")";
    return text + ".";
}

} // namespace url_requests
