// The REST client of the Zenthora server: server address and token for the process, URL forms,
// headers, the retry and back-off policy, and the table of server endpoints.
#pragma once

#include "common/input_limits.h"
#include "common/json.h"
#include "modules/proxy_choice.h"
#include "modules/server_certificate.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace url_requests {

inline constexpr std::string_view server_port_web = "443";
inline constexpr std::string_view server_port_cl = "20445";

// The engine's names for the paths. The trailing slashes are part of the paths: the server
// answers without them with a redirect that a POST does not survive.
inline constexpr std::string_view url_payloads = "api/payloads/v1/payloads";
inline constexpr std::string_view url_cf = "api/inv/api/v1/custom_field/";
inline constexpr std::string_view url_sg = "api/devices/v1/smart-groups";
inline constexpr std::string_view url_profiles = "api/payloads/v1/apple-profiles";
inline constexpr std::string_view url_bulk_move = "api/payloads/v1/payloads/bulk-move";
inline constexpr std::string_view url_deploy = "api/deployments/v1/deployments";
inline constexpr std::string_view url_ig = "inv/api/v1/query_group/";
inline constexpr std::string_view url_iq = "inv/api/v1/query/";
inline constexpr std::string_view url_license = "/api/config/v1/server-license";

// How a request's body is written: its form and the Content-Type that names it.
enum class BodyForm {
    none, // a GET
    json, // a JSON document
    file, // a file's bytes as they are, its name in Content-Disposition
};
struct BodyKind {
    BodyForm form = BodyForm::none;
    std::string_view content_type{};
    friend constexpr bool operator==(const BodyKind&, const BodyKind&) = default;
};
namespace bodies {
inline constexpr BodyKind none{};
inline constexpr BodyKind json{BodyForm::json, "application/json"};
inline constexpr BodyKind json_utf8{BodyForm::json, "application/json;charset=UTF-8"};
inline constexpr BodyKind property_list_file{BodyForm::file, "application/x-plist"};
} // namespace bodies

// What follows an attempt that brought no success.
enum class RetryPolicy {
    with_backoff, // up to url_retries attempts; a busy answer or a read time-out waits first
    once,         // never sent again: the server may have kept what it answered with an error
};

// What the trace shows of the answers besides the final status.
enum class AnswerTrace {
    nothing,
    busy_status,  // the status of an answer that calls for a back-off, before the wait
    error_status, // the status of an error answer
    every_body,   // the body of every answer: an answer only shown, never read
};

struct Endpoint {
    std::string_view method;
    std::string_view port; // empty: the HTTPS default port
    std::string_view path;
    BodyKind body = bodies::none;
    RetryPolicy retry = RetryPolicy::with_backoff;
    AnswerTrace trace = AnswerTrace::nothing;
};

// A write of a JSON document whose busy answers are waited out and tried again: most writes.
constexpr Endpoint json_write(std::string_view port, std::string_view path)
{
    return {"POST", port, path, bodies::json, RetryPolicy::with_backoff, AnswerTrace::busy_status};
}

// Every server endpoint the program uses, each with the rules its requests follow.
namespace endpoints {
inline constexpr Endpoint token_check{"GET", "", url_license};
inline constexpr Endpoint list_payloads{"GET", server_port_web, url_payloads};
inline constexpr Endpoint read_payload{"GET", server_port_web, url_payloads}; // plus "/{id}"
inline constexpr Endpoint list_custom_fields{"GET", server_port_web, url_cf};
inline constexpr Endpoint save_custom_fields = json_write(server_port_web, url_cf);
inline constexpr Endpoint create_smart_group = json_write(server_port_web, url_sg);
// A second copy of a profile would clash with the first, which the server may have stored even
// when it answered with an error.
inline constexpr Endpoint upload_profile{"POST", server_port_web, url_profiles, bodies::property_list_file,
                                         RetryPolicy::once, AnswerTrace::error_status};
// The bulk move's answer is only shown: every one is traced.
inline constexpr Endpoint move_payloads{"POST", server_port_web, url_bulk_move, bodies::json_utf8,
                                        RetryPolicy::with_backoff, AnswerTrace::every_body};
inline constexpr Endpoint create_deployment = json_write(server_port_web, url_deploy);
inline constexpr Endpoint create_query_group = json_write(server_port_cl, url_ig);
inline constexpr Endpoint create_query = json_write(server_port_cl, url_iq);
} // namespace endpoints

// What is wrong with a server's certificate, so that the advice fits: trusting another authority
// fixes only an issuer that is not trusted.
struct CertificateProblem {
    enum class Kind {
        issuer_not_trusted, // also whatever the TLS library does not name more closely
        other_name,         // issued for other host names than the one typed
        expired,
        not_yet_valid,
        bundle_unreadable, // the file SSL_CERT_FILE names is missing, unreadable or holds no certificate
        key_differs,       // its public key is not the one pinned for the server
    };
    Kind kind = Kind::issuer_not_trusted;
    std::string names{};  // the names the certificate is for ("zt.example.com, 10.0.0.5"), when known
    std::string bundle{}; // bundle_unreadable: the file named
};

// One HTTP exchange as the transport sees it. The transport follows no redirect: the token
// check follows those within the server itself.
struct HttpRequest {
    std::string method; // "GET" or "POST"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool timed = false;           // the connect and stall time-outs apply
    bool connect_only = false; // the connection (TCP, then TLS) is made and nothing is sent
    // The public key the user trusted for this server ("sha256//" and base64), empty when none.
    // Its certificate is signed by no authority this computer trusts, so the chain is not
    // verified; the host name still is, and the key must be this one, before anything is sent.
    std::string pinned_key;
    // With connect_only: a handshake that verifies no authority and no pin (the host name still),
    // only to show the user the certificate presented. Nothing is sent over it, ever.
    bool fetch_certificate = false;
    std::chrono::seconds connect_timeout{30}; // when timed
    std::chrono::seconds read_timeout{30};    // when timed: longest wait for data
    // When timed: the longest an answer may take from the moment the connection is up, so that
    // one trickling in a byte at a time within the read time-out still ends.
    std::chrono::milliseconds answer_time_limit{std::chrono::minutes(2)};
    // When not timed: the longest wait for data. A server silent this long has stopped
    // answering, and a run waiting on it without end would leave the user with no word at all.
    std::chrono::milliseconds untimed_stall_limit{std::chrono::minutes(10)};
    // Told, on the thread that sends, each time another waiting_interval has passed without the
    // answer ending, how long it has been waited for so far. Empty: nobody is told.
    std::function<void(std::chrono::milliseconds waited)> still_waiting;
    std::chrono::milliseconds waiting_interval{std::chrono::seconds(30)};
    // The most of an answer's body that is read, counted after every content encoding is
    // undone; a longer or longer-announced answer ends the transfer at once.
    std::uint64_t max_answer_bytes = input_limits::max_answer_bytes;
};

struct HttpAttempt {
    enum class Failure { none, connection, read_timeout, untrusted_certificate, answer_too_large, other };
    Failure failure = Failure::none;
    long status = 0;   // when failure is none
    std::string body;  // when failure is none
    std::string error; // when failure is not none: what the transport said
    // When failure is connection: the request had gone out before the connection was lost, so
    // the server may have acted on it (a connection never made, or a failed handshake, sent
    // nothing). A read time-out always comes after the request went out.
    bool request_sent = false;
    CertificateProblem certificate{}; // when failure is untrusted_certificate
    // When failure is connection and it happened at the proxy the request went through, before
    // the server was asked (error then names the proxy); kind none otherwise.
    ProxyFailure proxy{};
    // When the status is 300 to 399: the absolute address the answer points to, empty when it
    // names none. Only the token check follows one.
    std::string redirect_to{};
    // With connect_only, after a handshake: the certificate the server presented, when readable.
    std::optional<ServerCertificate> presented{};
};

using Transport = std::function<HttpAttempt(const HttpRequest&)>;

// Process-wide state. Tests build a fresh one and may shorten the time-outs, record the
// back-off waits instead of sleeping, and replace the transport.
struct State {
    std::optional<std::string> server_dns;
    std::string api_token;
    std::map<std::string, std::string> header_options{{"Authorization", ""}};
    int backoff_attempt = 1; // shared by every request and never reset by a success
    int url_retries = 5;
    std::chrono::seconds connect_timeout{30};
    std::chrono::seconds read_timeout{30};
    // See HttpRequest: the whole answer of a POST or of the token check, and a GET's longest
    // silence; both end the attempt as a read time-out.
    std::chrono::milliseconds answer_time_limit{std::chrono::minutes(2)};
    std::chrono::milliseconds get_stall_limit{std::chrono::minutes(10)};
    // Told a line ("Still waiting for the server's answer to GET https://...: 30 s") each
    // waiting_interval while an answer is waited for, on the thread that waits. Empty: nobody.
    std::function<void(const std::string& line)> still_waiting;
    std::chrono::milliseconds waiting_interval{std::chrono::seconds(30)};
    std::uint64_t max_answer_bytes = input_limits::max_answer_bytes; // tests lower it
    std::function<void(std::chrono::seconds)> sleep;
    Transport transport;
    // A port of the endpoint table (empty: the token check's default port) -> the port really
    // used. Empty in the program; tests point the fixed ports at an in-process server.
    std::map<std::string, std::string, std::less<>> port_overrides;
    // The key the user trusted for server_dns (see HttpRequest::pinned_key); empty when none.
    // Set for each run before its first request.
    std::string pinned_key;

    State(); // the program's values: real sleep, libcurl transport
};

State& state();

// A failure the caller cannot work around, with a sentence that names what failed. One about
// a post's final answer carries that answer's status: a run that stops on a write the server
// refused keeps it in its record, since a refused write created nothing.
class RequestError : public std::runtime_error {
public:
    explicit RequestError(const std::string& what, std::optional<long> answer_status = std::nullopt,
                          std::string answer_body = {})
        : std::runtime_error(what), answer_status_(answer_status), answer_body_(std::move(answer_body))
    {
    }
    const std::optional<long>& answer_status() const { return answer_status_; }
    // The body of that answer: what the server disliked, when it says.
    const std::string& answer_body() const { return answer_body_; }

private:
    std::optional<long> answer_status_;
    std::string answer_body_;
};

// What happened to a post, as the client returns it; nothing of it is kept after the call.
struct PostResult {
    std::optional<long> status; // of the final answer; empty when none came
    // The body of the final answer (empty when none came): a write whose answer the passes do
    // not read may still carry the new object's id, which the record keeps.
    std::string body;
    std::string request; // as its errors name it: "POST https://..."
    // Why the post was sent again after an attempt the server may have acted on ("a read
    // time-out", "a lost connection"); empty when no attempt was in doubt. An object it creates
    // may then exist twice.
    std::string sent_again_after;
    std::string sent; // the body sent
    // With respond: the parsed JSON body of the final answer whatever its status; empty when
    // no answer came (and always without respond).
    std::optional<Json> answer;
    // Why no success came, in the words of Fetched::failure; empty after a success.
    std::string failure{};
};

// A GET's outcome, with the words for one that brought no success.
struct Fetched {
    std::optional<Json> body;   // the parsed body of a successful answer
    std::optional<long> status; // of the last answer, when one came
    // Empty after a success; otherwise what the last attempt met, as "GET https://... was answered
    // with status 503 five times: the server failed" or "... failed five times: {what the
    // transport said}".
    std::string failure;
};

// What an error status means for the user ("the server failed" for 5xx, ...).
std::string status_meaning(long status);

// "The server answered {request} with status {status}: {meaning}." plus the body when it is
// JSON, which usually names what the server disliked.
std::string answered_with_status(std::string_view request, long status, std::string_view body);

// Console entry: ask_server asks for the server address, ask_token for the token (and rebuilds
// the header set with it). Each returns the answer standard input ended before ("the server
// address", "the API token"), or nothing when it was given.
std::optional<std::string> ask_server();
std::optional<std::string> ask_token();

// The window has set server_dns and api_token; rebuild the header set with the token.
void gui_input();

// Only 400, 401 and 403 speak about the token. A busy or failing server (5xx, 429), or a proxy
// in front of it, says nothing about it, and neither does any other error status.
enum class TokenCheck {
    accepted,
    refused,           // 400, 401, 403
    server_failed,     // 5xx or 429: the server's or a proxy's failure
    unexpected_answer, // another error status: not an answer about the token
    unreachable,
    proxy_failed, // the proxy named by the environment failed before the server was asked
    redirected_elsewhere, // to another host, port or scheme: another server's answer would not be about the token
    untrusted_certificate,
    answer_too_large, // detail holds the sentence that says so
};
struct TokenCheckResult {
    TokenCheck outcome = TokenCheck::refused;
    long status = 0;       // the status of the answer, 0 when none came
    bool web_page = false; // the answer was a page of markup: a proxy's, not the server's own
    std::string detail;    // the transport's words when the server could not be asked
    CertificateProblem certificate{}; // when the outcome is untrusted_certificate
    ProxyFailure proxy{};             // when the outcome is proxy_failed
    std::string redirect_to{};        // when the outcome is redirected_elsewhere: where to, as the server said
};

// "The answer to {request} is larger than {limit}, the most this program reads of an answer."
std::string answer_too_large_text(std::string_view request, std::uint64_t limit);

// Why no connection (TCP, then TLS) can be made to the server's web port, in the transport's
// words; nothing when one can, even with a certificate this program does not trust. Nothing is
// sent over it, the token least of all.
std::optional<std::string> connection_problem();

// Whether the server's certificate is one this program may send the token to, found with a
// handshake on the web port that sends nothing.
struct CertificateCheck {
    enum class Outcome {
        trusted,           // by an authority this computer trusts, or by the key pinned for it
        unknown_authority, // no trusted authority signed it and no key is pinned: ask the user
        key_differs,       // a key is pinned for the server and this is another one
        refused,           // another name, expired, ...: problem says which
        unreachable,       // no handshake was made; detail says why
    };
    Outcome outcome = Outcome::unreachable;
    CertificateProblem problem{}; // when refused
    std::string detail{};         // the transport's words
    // The certificate presented: for unknown_authority and key_differs (read over a second
    // handshake without verification), and for trusted when a key is pinned.
    std::optional<ServerCertificate> presented{};
};
CertificateCheck check_certificate();

// The token check with the reason when it fails.
TokenCheckResult check_token(const Endpoint& endpoint);
// The token check as a yes or no.
bool url_check_auth(const Endpoint& endpoint);

// Parsed JSON body of a successful response, or nothing after the retries are spent. below is
// added to the endpoint's path ("/{id}").
// Throws RequestError when a successful response is not JSON, and when an answer passes the
// answer limit (no request is tried again then: the server would send the same).
std::optional<Json> url_get(const Endpoint& endpoint, std::string_view below = {});
// The same with the words for a failure.
Fetched url_fetch(const Endpoint& endpoint, std::string_view below = {});


// A post of a JSON body, to an endpoint whose body is JSON.
// With respond, the result holds the parsed JSON body of the final response whatever its
// status, or nothing when no response came at all; throws RequestError when that body is not
// JSON (naming the status and what it means when the status is an error).
// Without respond nobody reads the answer, so a write the client gives up on (no success after
// the last attempt, or no answer at all) throws RequestError instead of passing unnoticed.
PostResult url_post(const Endpoint& endpoint, const Json& body, bool respond = false);

// The same post with a JSON body already written as text (Json::dump() with no indent), for a
// body that is sent many times: the bytes sent are those of url_post with the parsed body. Only
// to an endpoint whose body is plain JSON.
PostResult url_post_json_text(const Endpoint& endpoint, std::string json_text, bool respond = false);

// A post of a file, to an endpoint whose body is a file: its bytes, named filename (the file's
// own name when none is given). Answers as url_post.
PostResult url_post_file(const Endpoint& endpoint, const std::filesystem::path& file,
                         const std::optional<std::string>& filename = std::nullopt, bool respond = false);

void backoff_delay();

// The Content-Disposition value of a profile upload: quotes and backslashes escaped, control
// characters dropped, a non-ASCII name given in an ASCII fallback and as filename*.
std::string content_disposition(std::string_view filename);

// The libcurl transport. With reuse_connections one handle serves every request, so one
// connection per server port stays open; without, each request opens its own connection. The
// proxy comes from the environment's variables when any is set, else from system_proxies.
Transport curl_transport(bool reuse_connections = true,
                         platform::SystemProxyQuery system_proxies = platform::system_proxies_for);

} // namespace url_requests
