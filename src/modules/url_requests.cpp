#include "modules/url_requests.h"

#include "common/byte_count.h"
#include "common/input_limits.h"
#include "common/path_text.h"
#include "common/trace.h"
#include "common/visible_text.h"
#include "modules/url_parts.h"
#include "platform/file_io.h"

#include <thread>

namespace url_requests {

namespace {

using Failure = HttpAttempt::Failure;

void real_sleep(std::chrono::seconds delay)
{
    std::this_thread::sleep_for(delay);
}

bool is_success(long status)
{
    return status >= 200 && status <= 299;
}

// Busy or overloaded answers; 408, 501 and the other error statuses are retried at once.
bool calls_for_backoff(long status)
{
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

bool is_error_status(long status)
{
    return status >= 400 && status <= 599;
}

TokenCheck token_check_outcome(long status)
{
    if (!is_error_status(status))
        return TokenCheck::accepted;
    if (status == 400 || status == 401 || status == 403)
        return TokenCheck::refused;
    if (status == 429 || status >= 500)
        return TokenCheck::server_failed;
    return TokenCheck::unexpected_answer;
}

// An error page of a proxy or web server in front of the Zenthora server is markup; the server
// itself answers in JSON.
bool is_markup_page(std::string_view body)
{
    const std::size_t start = body.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && body[start] == '<';
}

// What an answer that is no success means; a redirect names where it points.
std::string answer_meaning(const HttpAttempt& answer)
{
    if (answer.status >= 300 && answer.status <= 399 && !answer.redirect_to.empty())
        return "a redirect to " + shown_text(answer.redirect_to) + ", which this program does not follow";
    return status_meaning(answer.status);
}

std::string port_in_use(std::string_view port)
{
    const State& s = state();
    if (auto it = s.port_overrides.find(port); it != s.port_overrides.end())
        return it->second;
    return std::string(port);
}

std::string url_of(const Endpoint& endpoint, std::string_view below = {})
{
    return "https://" + state().server_dns.value_or("") + ":" + port_in_use(endpoint.port) + "/" +
           std::string(endpoint.path) + std::string(below);
}

// The token check has its own form: the path begins with a slash and the port is the default.
std::string token_check_url(const Endpoint& endpoint)
{
    const std::string port = port_in_use(endpoint.port);
    return "https://" + state().server_dns.value_or("") + (port.empty() ? "" : ":" + port) +
           std::string(endpoint.path);
}

std::string describe(const HttpRequest& request)
{
    // An identifier from outside in the path can make the address of any length.
    return request.method + " " + cut_text(request.url);
}

// A long wait on the server is said in words, so that a run that seems to hang is seen to wait.
void tell_while_waiting(HttpRequest& request)
{
    const State& s = state();
    request.waiting_interval = s.waiting_interval;
    if (!s.still_waiting)
        return;
    request.still_waiting = [tell = s.still_waiting, what = describe(request)](std::chrono::milliseconds waited) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
        tell("Still waiting for the server's answer to " + what + ": " + std::to_string(seconds) + " s");
    };
}

HttpRequest request_with_token(std::string method, std::string url)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    for (const auto& [name, value] : state().header_options)
        request.headers.emplace_back(name, value);
    request.max_answer_bytes = state().max_answer_bytes;
    request.pinned_key = state().pinned_key;
    request.untimed_stall_limit = state().get_stall_limit;
    tell_while_waiting(request);
    return request;
}

void add_timeouts(HttpRequest& request)
{
    request.timed = true;
    request.connect_timeout = state().connect_timeout;
    request.read_timeout = state().read_timeout;
    request.answer_time_limit = state().answer_time_limit;
}

[[noreturn]] void throw_failed(const HttpRequest& request, const HttpAttempt& attempt)
{
    if (attempt.failure == Failure::answer_too_large)
        throw RequestError(answer_too_large_text(describe(request), request.max_answer_bytes));
    throw RequestError("The request " + describe(request) + " failed: " + attempt.error);
}

Json parse_body(const HttpRequest& request, const HttpAttempt& response)
{
    JsonRefusal why;
    Json body = parse_json_or_discarded(response.body, &why);
    if (!body.is_discarded())
        return body;
    // An error page from a proxy says nothing useful; its status does.
    if (is_error_status(response.status))
        throw RequestError(answered_with_status(describe(request), response.status, response.body), response.status);
    // An identifier that cannot be kept exactly is said as such; nesting too deep reads as text
    // that is not JSON.
    if (why.kind == JsonRefusal::Kind::inexact_whole_number)
        throw RequestError("The server answered " + describe(request) + " with status " +
                               std::to_string(response.status) + " and a body that " + why.text + ".",
                           response.status);
    throw RequestError("The server answered " + describe(request) + " with status " +
                           std::to_string(response.status) + " and a body that is not JSON.",
                       response.status);
}

// An answer only shown, never read: a body that is not JSON is shown as it is.
void trace_answer_body(const std::string& body)
{
    const Json parsed = parse_json_or_discarded(body);
    trace(parsed.is_discarded() ? body : parsed.dump());
}

// A request is a wait on the server: what was traced before it is written out first.
HttpAttempt attempt_request(const HttpRequest& request)
{
    flush_traces();
    return state().transport(request);
}

// How a request ended: the last response received, if any, and what the transport said about
// the last attempt that got none.
struct Outcome {
    std::optional<HttpAttempt> last_response;
    std::string last_failure;
    int attempts = 0;
    std::string sent_again_after{}; // an attempt the server may have acted on was followed by another
    std::optional<HttpAttempt> last_attempt{};
    int same_endings = 0; // the last attempts that ended as the last one did, it included
};

// How an attempt ended, for telling whether the next one ended the same way.
std::string ending_key(const HttpAttempt& attempt)
{
    if (attempt.failure == Failure::none)
        return std::to_string(attempt.status);
    return std::to_string(static_cast<int>(attempt.failure)) + "/" + std::to_string(static_cast<int>(attempt.proxy.kind));
}

void note_attempt(Outcome& outcome, HttpAttempt& attempt)
{
    const bool same = outcome.last_attempt && ending_key(*outcome.last_attempt) == ending_key(attempt);
    outcome.same_endings = same ? outcome.same_endings + 1 : 1;
    // How it ended, not what it brought: an answer's body (a payload list of hundreds of
    // megabytes) is kept once, as the last response.
    std::string body = std::move(attempt.body);
    outcome.last_attempt = attempt;
    attempt.body = std::move(body);
}

std::string times_text(int count)
{
    static const char* const words[] = {"no times", "once", "twice", "three times", "four times", "five times"};
    return count >= 0 && count <= 5 ? words[count] : std::to_string(count) + " times";
}

// What became of one attempt, after "{request} ...": "was answered with status 503: the server failed".
std::string ending_text(const HttpAttempt& attempt, std::string_view times)
{
    const std::string how_often = times.empty() ? "" : " " + std::string(times);
    switch (attempt.failure) {
    case Failure::none:
        return "was answered with status " + std::to_string(attempt.status) + how_often + ": " + answer_meaning(attempt);
    default: // a read time-out's words say it is one
        return "failed" + how_often + (attempt.error.empty() ? "" : ": " + attempt.error);
    }
}

// An attempt that ended without an answer after the request went out: the server may have
// carried it out. Empty when it cannot have.
std::string in_doubt_after(const HttpAttempt& attempt)
{
    if (attempt.failure == Failure::read_timeout)
        return "a read time-out";
    if (attempt.failure == Failure::connection && attempt.request_sent)
        return "a lost connection";
    return {};
}

// "{request} was answered with status 503 five times: the server failed", or for attempts that
// ended in more than one way, what the last one did. Empty for a success.
std::string outcome_text(const HttpRequest& request, const Outcome& outcome)
{
    if (!outcome.last_attempt || (outcome.last_attempt->failure == Failure::none && is_success(outcome.last_attempt->status)))
        return {};
    const HttpAttempt& last = *outcome.last_attempt;
    if (outcome.same_endings == outcome.attempts)
        return describe(request) + " " + ending_text(last, outcome.attempts == 1 ? "" : times_text(outcome.attempts));
    return describe(request) + " failed " + times_text(outcome.attempts) + "; the last attempt " + ending_text(last, "");
}

// Up to url_retries attempts. The last response received, successful or not.
Outcome send_with_retries(const HttpRequest& request, AnswerTrace answer_trace)
{
    State& s = state();
    Outcome outcome;
    std::optional<HttpAttempt>& last_response = outcome.last_response;
    std::string in_doubt;
    for (int attempt_number = 1; attempt_number <= s.url_retries; ++attempt_number) {
        if (!in_doubt.empty() && outcome.sent_again_after.empty())
            outcome.sent_again_after = in_doubt;
        HttpAttempt attempt = attempt_request(request);
        outcome.attempts = attempt_number;
        note_attempt(outcome, attempt);
        if (const std::string doubt = in_doubt_after(attempt); !doubt.empty())
            in_doubt = doubt;
        if (attempt.failure != Failure::none)
            outcome.last_failure = attempt.error;
        switch (attempt.failure) {
        case Failure::none:
            if (answer_trace == AnswerTrace::every_body)
                trace_answer_body(attempt.body);
            last_response = std::move(attempt);
            if (is_success(last_response->status))
                return outcome;
            if (calls_for_backoff(last_response->status)) {
                if (answer_trace == AnswerTrace::busy_status)
                    trace(std::to_string(last_response->status));
                backoff_delay();
            }
            break;
        case Failure::connection:
        case Failure::untrusted_certificate: // a TLS handshake that failed
            trace("Error connecting to server");
            break;
        case Failure::read_timeout:
            trace("Read timeout");
            backoff_delay();
            break;
        case Failure::answer_too_large:
        case Failure::other:
            throw_failed(request, attempt);
        }
    }
    return outcome;
}

Outcome send_once(const HttpRequest& request, AnswerTrace answer_trace)
{
    HttpAttempt attempt = attempt_request(request);
    Outcome outcome{std::nullopt, {}, 1};
    note_attempt(outcome, attempt);
    switch (attempt.failure) {
    case Failure::none:
        if (answer_trace == AnswerTrace::error_status && is_error_status(attempt.status))
            trace(std::to_string(attempt.status));
        outcome.last_response = std::move(attempt);
        return outcome;
    case Failure::connection:
    case Failure::untrusted_certificate:
        trace("Error connecting to server");
        outcome.last_failure = attempt.error;
        return outcome;
    case Failure::read_timeout:
        trace("Read timeout");
        outcome.last_failure = attempt.error;
        return outcome;
    case Failure::answer_too_large:
    case Failure::other:
        break;
    }
    throw_failed(request, attempt);
}

Outcome send(const HttpRequest& request, const Endpoint& endpoint)
{
    if (endpoint.retry == RetryPolicy::once)
        return send_once(request, endpoint.trace);
    return send_with_retries(request, endpoint.trace);
}

std::string no_answer_text(const HttpRequest& request, const Outcome& outcome)
{
    const std::string tries = outcome.attempts == 1 ? "" : " after " + std::to_string(outcome.attempts) + " attempts";
    const std::string detail = outcome.last_failure.empty() ? "" : " (" + outcome.last_failure + ")";
    return "No answer came to " + describe(request) + tries + detail + ".";
}

// A write whose answer nobody reads must still not fail unnoticed: the run would go on as if
// the object existed on the server.
void require_success(const HttpRequest& request, const Outcome& outcome)
{
    if (outcome.last_response && is_success(outcome.last_response->status))
        return;
    if (outcome.last_response)
        throw RequestError(answered_with_status(describe(request), outcome.last_response->status,
                                                outcome.last_response->body),
                           outcome.last_response->status, outcome.last_response->body);
    throw RequestError(no_answer_text(request, outcome));
}

// A post's request with the endpoint's Content-Type, the URL traced; the caller adds the body.
// A body the endpoint does not take is refused before anything is sent.
HttpRequest post_request(const Endpoint& endpoint, bool body_fits)
{
    if (!body_fits)
        throw RequestError("The post to " + std::string(endpoint.path) + " has a body of its own kind.");
    const std::string url = url_of(endpoint);
    trace(std::string(endpoint.method) + ": " + cut_text(url));
    HttpRequest request = request_with_token(std::string(endpoint.method), url);
    request.headers.emplace_back("Content-Type", std::string(endpoint.body.content_type));
    add_timeouts(request);
    return request;
}

PostResult final_answer(HttpRequest&& request, const Outcome& outcome, bool respond)
{
    const std::optional<HttpAttempt>& response = outcome.last_response;
    if (response)
        trace("Final response: " + std::to_string(response->status));
    else
        trace("Final response: none");
    if (!respond)
        require_success(request, outcome);
    PostResult result;
    result.status = response ? std::optional<long>(response->status) : std::nullopt;
    result.body = response ? response->body : std::string();
    result.request = describe(request);
    result.sent_again_after = outcome.sent_again_after;
    result.failure = outcome_text(request, outcome);
    if (respond && response)
        result.answer = parse_body(request, *response);
    result.sent = std::move(request.body);
    return result;
}

} // namespace

State::State() : sleep(real_sleep), transport(curl_transport()) {}

State& state()
{
    static State instance;
    return instance;
}

std::string answer_too_large_text(std::string_view request, std::uint64_t limit)
{
    return "The answer to " + std::string(request) + " is larger than " + byte_count_text(limit) +
           ", the most this program reads of an answer.";
}

void gui_input()
{
    State& s = state();
    s.header_options = {{"Authorization", s.api_token}};
}

TokenCheckResult check_token(const Endpoint& endpoint)
{
    // A redirect within the server is followed; one to another host, port or scheme is not: the
    // answer there would be another server's, and not about this token.
    constexpr int most_redirects = 10;
    std::string url = token_check_url(endpoint);
    const std::optional<UrlParts> server = url_parts(url);
    for (int redirects = 0;; ++redirects) {
        HttpRequest request = request_with_token(std::string(endpoint.method), url);
        add_timeouts(request);
        const HttpAttempt attempt = attempt_request(request);
        switch (attempt.failure) {
        case Failure::none:
            if (!attempt.redirect_to.empty()) {
                if (url_parts(attempt.redirect_to) != server || !server)
                    return {TokenCheck::redirected_elsewhere, attempt.status, false, {}, {}, {}, attempt.redirect_to};
                if (redirects < most_redirects) {
                    url = attempt.redirect_to;
                    continue;
                }
                return {TokenCheck::unexpected_answer, attempt.status, false, {}};
            }
            return {token_check_outcome(attempt.status), attempt.status, is_markup_page(attempt.body), {}};
        case Failure::untrusted_certificate:
            return {TokenCheck::untrusted_certificate, 0, false, attempt.error, attempt.certificate};
        case Failure::answer_too_large:
            return {TokenCheck::answer_too_large, 0, false,
                    answer_too_large_text(describe(request), request.max_answer_bytes)};
        case Failure::connection:
            if (attempt.proxy.kind != ProxyFailure::Kind::none)
                return {TokenCheck::proxy_failed, attempt.proxy.status, false, attempt.error, {}, attempt.proxy};
            break;
        case Failure::read_timeout:
        case Failure::other:
            break;
        }
        return {TokenCheck::unreachable, 0, false, attempt.error};
    }
}

// A handshake with the server's web port over which nothing is sent.
HttpRequest handshake_request(bool fetch_certificate)
{
    HttpRequest request;
    request.method = "GET";
    request.url = "https://" + state().server_dns.value_or("") + ":" + port_in_use(server_port_web) + "/";
    request.connect_only = true;
    request.fetch_certificate = fetch_certificate;
    if (!fetch_certificate)
        request.pinned_key = state().pinned_key;
    add_timeouts(request);
    return request;
}

CertificateCheck check_certificate()
{
    using Outcome = CertificateCheck::Outcome;
    using Kind = CertificateProblem::Kind;
    const HttpAttempt attempt = attempt_request(handshake_request(false));
    if (attempt.failure == Failure::none)
        return {Outcome::trusted, {}, {}, attempt.presented};
    if (attempt.failure != Failure::untrusted_certificate)
        return {Outcome::unreachable, {}, attempt.error};
    const bool askable = attempt.certificate.kind == Kind::key_differs ||
                         (attempt.certificate.kind == Kind::issuer_not_trusted && state().pinned_key.empty());
    if (!askable)
        return {Outcome::refused, attempt.certificate, attempt.error};
    // Only now is the certificate looked at, to show it: the name is still checked, so that one
    // for another server is refused as such and never offered for trust.
    const HttpAttempt fetched = attempt_request(handshake_request(true));
    if (fetched.failure == Failure::untrusted_certificate)
        return {Outcome::refused, fetched.certificate, fetched.error};
    if (fetched.failure != Failure::none)
        return {Outcome::unreachable, {}, fetched.error};
    if (!fetched.presented)
        return {Outcome::refused, attempt.certificate, attempt.error + "; the certificate presented could not be read"};
    const Outcome outcome = attempt.certificate.kind == Kind::key_differs ? Outcome::key_differs : Outcome::unknown_authority;
    return {outcome, {}, attempt.error, fetched.presented};
}

std::optional<std::string> connection_problem()
{
    const HttpAttempt attempt = attempt_request(handshake_request(false));
    if (attempt.failure == Failure::connection || attempt.failure == Failure::other)
        return attempt.error;
    return std::nullopt;
}

bool url_check_auth(const Endpoint& endpoint)
{
    return check_token(endpoint).outcome == TokenCheck::accepted;
}

Fetched url_fetch(const Endpoint& endpoint, std::string_view below)
{
    const std::string url = url_of(endpoint, below);
    trace(std::string(endpoint.method) + ": " + cut_text(url));
    const HttpRequest request = request_with_token(std::string(endpoint.method), url);
    const Outcome outcome = send(request, endpoint);
    const std::optional<HttpAttempt>& response = outcome.last_response;
    Fetched fetched;
    fetched.status = response ? std::optional<long>(response->status) : std::nullopt;
    if (!response || !is_success(response->status)) {
        fetched.failure = outcome_text(request, outcome);
        return fetched;
    }
    fetched.body = parse_body(request, *response);
    return fetched;
}

std::optional<Json> url_get(const Endpoint& endpoint, std::string_view below)
{
    return url_fetch(endpoint, below).body;
}

PostResult url_post(const Endpoint& endpoint, const Json& body, bool respond)
{
    HttpRequest request = post_request(endpoint, endpoint.body.form == BodyForm::json);
    try {
        request.body = body.dump();
    } catch (const Json::type_error&) {
        throw RequestError("The body of " + describe(request) + " holds text that is not valid UTF-8.");
    }
    const Outcome outcome = send(request, endpoint);
    return final_answer(std::move(request), outcome, respond);
}

PostResult url_post_json_text(const Endpoint& endpoint, std::string json_text, bool respond)
{
    HttpRequest request = post_request(endpoint, endpoint.body == bodies::json);
    request.body = std::move(json_text);
    const Outcome outcome = send(request, endpoint);
    return final_answer(std::move(request), outcome, respond);
}

PostResult url_post_file(const Endpoint& endpoint, const std::filesystem::path& file,
                         const std::optional<std::string>& filename, bool respond)
{
    HttpRequest request = post_request(endpoint, endpoint.body.form == BodyForm::file);
    request.headers.emplace_back("Content-Disposition", content_disposition(filename.value_or(file_name_utf8(file))));
    request.body = read_file_bytes(file, input_limits::max_pack_file_bytes);
    const Outcome outcome = send(request, endpoint);
    return final_answer(std::move(request), outcome, respond);
}

void backoff_delay()
{
    State& s = state();
    if (s.backoff_attempt == 5)
        s.backoff_attempt = 1;
    const int delay = 1 << s.backoff_attempt;
    ++s.backoff_attempt;
    trace("Waiting " + std::to_string(delay) + " seconds for retry");
    flush_traces();
    s.sleep(std::chrono::seconds(delay));
}

} // namespace url_requests
