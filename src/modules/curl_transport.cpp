// The HTTPS transport on libcurl. One easy handle serves every request of the process: its
// connection cache keeps one connection per server port alive between requests, and a
// connection the server has closed is simply opened again by the next transfer.
#include "modules/url_requests.h"

#include "common/ascii_case.h"
#include "common/trace.h"
#include "modules/answer_body.h"
#include "modules/proxy_choice.h"
#include "modules/url_parts.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace url_requests {

namespace {

using Failure = HttpAttempt::Failure;

void initialise_curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

size_t append_within_limit(char* data, size_t size, size_t count, void* body)
{
    const size_t length = size * count;
    // Anything but length ends the transfer at once.
    return static_cast<AnswerBody*>(body)->append(data, length) ? length : 0;
}

HeaderList header_list(const HttpRequest& request)
{
    curl_slist* list = nullptr;
    auto append = [&list](const std::string& line) {
        if (curl_slist* longer = curl_slist_append(list, line.c_str()))
            list = longer;
    };
    for (const auto& [name, value] : request.headers)
        // "Name;" is libcurl's way to send a header whose value is empty.
        append(value.empty() ? name + ";" : name + ": " + value);
    // A body is sent at once rather than after a 100-continue pause.
    append("Expect:");
    return HeaderList(list);
}

// The bundle SSL_CERT_FILE names, or nothing.
const char* named_bundle()
{
    const char* bundle = std::getenv("SSL_CERT_FILE");
    return bundle && *bundle ? bundle : nullptr;
}

// Why the named bundle cannot serve, or nothing. Checked before every transfer: a missing file
// is then named as such rather than as a TLS failure, and a FIFO is never opened.
std::string bundle_problem(const char* bundle)
{
    namespace fs = std::filesystem;
    std::error_code unknown;
    const fs::file_status status = fs::status(fs::path(bundle), unknown);
    if (!fs::exists(status))
        return "does not exist";
    if (!fs::is_regular_file(status))
        return "is not a file";
    std::FILE* file = std::fopen(bundle, "rb");
    if (!file)
        return "cannot be read";
    char first = 0;
    const bool read = std::fread(&first, 1, 1, file) == 1;
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return "cannot be read";
    return read ? std::string() : "is empty";
}

// libcurl reads no environment for its CA bundle; the OpenSSL convention is honoured here so
// that a private bundle can replace the system store without switching verification off.
//
// A certificate signed by no trusted authority is trusted only by its public key, which the user
// accepted for this server (or only looked at, before the question): no chain can be verified
// then, so peer verification is off, and only for such a connection. What makes that safe: the
// host name is still checked, and libcurl checks the pin during the handshake, whatever
// VERIFYPEER says, and fails it (error 90) before a byte of the request is sent. A connection
// that only fetches the certificate to show it is made on a handle of its own and carries nothing.
void set_trust(CURL* handle, const HttpRequest& request)
{
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.connect_only)
        curl_easy_setopt(handle, CURLOPT_CERTINFO, 1L);
    if (request.fetch_certificate || !request.pinned_key.empty()) {
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
        if (!request.fetch_certificate)
            curl_easy_setopt(handle, CURLOPT_PINNEDPUBLICKEY, request.pinned_key.c_str());
        return;
    }
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    if (const char* bundle = named_bundle()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, bundle);
        curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
}

// The watch over a transfer, from libcurl's progress callback on the sending thread: the stall
// time-out (the server sent nothing and took nothing for the stall limit, counted from the moment
// the connection is up; the connect time-out covers the time before), the limit on the whole
// answer, and the lines that say the answer is still awaited. libcurl's own low-speed limit
// averages over several seconds, upload included, so a small request that meets a silent
// server would wait several seconds longer than the limit, and a byte now and then satisfies it
// for ever.
struct TransferWatch {
    enum class Ended { no, stalled, too_slow };
    CURL* handle = nullptr;
    std::chrono::milliseconds stall_limit{0}; // 0: none
    std::chrono::milliseconds whole_limit{0}; // 0: none; from the connection being up
    std::function<void(std::chrono::milliseconds)> still_waiting;
    std::chrono::milliseconds waiting_interval{0};
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> connected;
    std::chrono::steady_clock::time_point last_activity = started;
    std::chrono::milliseconds next_line{0};
    curl_off_t received = 0;
    curl_off_t sent = 0;
    Ended ended = Ended::no;
    std::exception_ptr failed_telling; // no exception may pass through libcurl
};

// One line when another interval has passed; intervals the callback came too late for are not
// made up for.
void tell_still_waiting(TransferWatch& watch, std::chrono::steady_clock::time_point now)
{
    using std::chrono::milliseconds;
    if (!watch.still_waiting || watch.waiting_interval <= milliseconds(0))
        return;
    if (watch.next_line == milliseconds(0))
        watch.next_line = watch.waiting_interval;
    const auto waited = std::chrono::duration_cast<milliseconds>(now - watch.started);
    if (waited < watch.next_line)
        return;
    const milliseconds said = waited - waited % watch.waiting_interval;
    watch.next_line = said + watch.waiting_interval;
    watch.still_waiting(said);
}

int watch_transfer(void* watch_pointer, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent)
{
    TransferWatch& watch = *static_cast<TransferWatch*>(watch_pointer);
    const auto now = std::chrono::steady_clock::now();
    try {
        tell_still_waiting(watch, now);
    } catch (...) {
        watch.failed_telling = std::current_exception();
        return 1; // ends the transfer
    }
    curl_off_t connected_after = 0;
    curl_easy_getinfo(watch.handle, CURLINFO_PRETRANSFER_TIME_T, &connected_after);
    if (connected_after == 0 || received != watch.received || sent != watch.sent) {
        watch.received = received;
        watch.sent = sent;
        watch.last_activity = now;
    }
    if (connected_after == 0)
        return 0;
    if (!watch.connected)
        watch.connected = now;
    if (watch.stall_limit.count() > 0 && now - watch.last_activity >= watch.stall_limit)
        watch.ended = TransferWatch::Ended::stalled;
    else if (watch.whole_limit.count() > 0 && now - *watch.connected >= watch.whole_limit)
        watch.ended = TransferWatch::Ended::too_slow;
    return watch.ended == TransferWatch::Ended::no ? 0 : 1;
}

void watch_over(CURL* handle, const HttpRequest& request, TransferWatch& watch)
{
    watch.handle = handle;
    watch.stall_limit = request.timed ? std::chrono::milliseconds(request.read_timeout) : request.untimed_stall_limit;
    watch.whole_limit = request.timed ? request.answer_time_limit : std::chrono::milliseconds(0);
    watch.still_waiting = request.still_waiting;
    watch.waiting_interval = request.waiting_interval;
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, watch_transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

// Limits are whole seconds in the program; tests shorten them below a second.
std::string duration_text(std::chrono::milliseconds duration)
{
    if (duration.count() == 1000)
        return "1 second";
    if (duration.count() % 1000 == 0)
        return std::to_string(duration.count() / 1000) + " seconds";
    return std::to_string(duration.count()) + " milliseconds";
}

// What the transport says of an attempt the watch ended.
std::string watch_error(const TransferWatch& watch)
{
    if (watch.ended == TransferWatch::Ended::stalled)
        return "a read time-out: no data from the server for " + duration_text(watch.stall_limit);
    return "a read time-out: the answer had not ended " + duration_text(watch.whole_limit) +
           " after the request went out";
}

void set_options(CURL* handle, const HttpRequest& request, const curl_slist* headers, AnswerBody& body,
                 char* error_buffer, TransferWatch& watch)
{
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_within_limit);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    // An answer that announces more than the limit is refused before its body is read. The
    // announced length is that of the encoded body, which never exceeds the decoded one.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_answer_bytes));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    // "" offers every encoding this libcurl can decode. The payload and custom-field lists of a
    // large server are the biggest answers of a run, and compress to a fraction.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    set_trust(handle, request);
    if (request.method == "POST") {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    if (request.connect_only)
        curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);
    if (request.timed)
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
    watch_over(handle, request, watch);
}

// A connection that failed after the request was on its way: the server may have acted on it.
// Resolving, connecting and the handshake fail before anything is sent. A body cut off before
// its announced end, and a broken HTTP/2 stream or frame, are a connection lost mid-answer.
bool request_went_out(CURLcode code)
{
    switch (code) {
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return true;
    default:
        return false;
    }
}

Failure classify(CURLcode code, const TransferWatch& watch, const AnswerBody& body)
{
    if (watch.ended != TransferWatch::Ended::no)
        return Failure::read_timeout;
    if (body.too_large())
        return Failure::answer_too_large;
    // Lost before or after the request went out, another attempt on a fresh connection may well
    // succeed.
    if (request_went_out(code))
        return Failure::connection;
    switch (code) {
    case CURLE_FILESIZE_EXCEEDED:
        return Failure::answer_too_large;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return Failure::untrusted_certificate;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT: // only the connect time-out is set
    case CURLE_SSL_CONNECT_ERROR:
        return Failure::connection;
    default:
        return Failure::other;
    }
}

// What libcurl's words say is wrong with the certificate. They differ by TLS library: OpenSSL
// ("certificate has expired", "no alternative certificate subject name matches target host
// name"), Schannel ("SEC_E_CERT_EXPIRED", "SEC_E_WRONG_PRINCIPAL", "did not match against
// certificate name"), Secure Transport ("Certificate is expired").
CertificateProblem::Kind certificate_kind(CURLcode code, std::string_view message)
{
    using Kind = CertificateProblem::Kind;
    if (code == CURLE_SSL_CACERT_BADFILE)
        return Kind::bundle_unreadable;
    if (code == CURLE_SSL_PINNEDPUBKEYNOTMATCH)
        return Kind::key_differs;
    const std::string text = lower_ascii(message);
    const auto says = [&text](std::string_view words) { return text.find(words) != std::string::npos; };
    if (says("not yet valid"))
        return Kind::not_yet_valid;
    if (says("expired") || says("not_time_valid"))
        return Kind::expired;
    if (says("host name") || says("hostname") || says("subject name") || says("principal") ||
        says("certificate name") || says("name mismatch"))
        return Kind::other_name;
    return Kind::issuer_not_trusted;
}

// The name the certificate is for, when the TLS library's words give it: OpenSSL names the
// subject of a certificate without alternative names ("certificate subject name 'zt.example.com'
// does not match target host name 'zt'"). The names are taken from those words only, never from a
// handshake of our own without verification: names read from an unverified peer would tell the
// user where to send the token.
std::string names_in_message(std::string_view message)
{
    constexpr std::string_view before = "subject name '";
    const std::size_t at = message.find(before);
    if (at == std::string_view::npos)
        return {};
    const std::string_view rest = message.substr(at + before.size());
    const std::size_t quote = rest.find('\'');
    return quote == std::string_view::npos ? std::string() : std::string(rest.substr(0, quote));
}

HttpAttempt unreadable_bundle(const char* bundle, const std::string& problem)
{
    HttpAttempt attempt;
    attempt.failure = Failure::untrusted_certificate;
    attempt.certificate.kind = CertificateProblem::Kind::bundle_unreadable;
    attempt.certificate.bundle = bundle;
    attempt.error = "the certificate bundle " + std::string(bundle) + " named by SSL_CERT_FILE " + problem;
    return attempt;
}

// What is wrong with the certificate, with the names the advice needs when the TLS library says them.
CertificateProblem certificate_problem(CURLcode code, const std::string& message)
{
    using Kind = CertificateProblem::Kind;
    CertificateProblem problem;
    problem.kind = certificate_kind(code, message);
    if (problem.kind == Kind::bundle_unreadable) {
        if (const char* bundle = named_bundle())
            problem.bundle = bundle;
        return problem;
    }
    if (problem.kind == Kind::other_name)
        problem.names = names_in_message(message);
    return problem;
}

// The proxy each request goes through, chosen here (from the environment, else from the system's
// settings for the request's URL) so that a failure can name it. The trace names it when it is
// another than the one last traced for the same server port, not once a request.
//
// The system's answer for a server port is kept for a minute: with automatic detection, asking
// can take seconds, and a run sends hundreds of requests to the same two ports.
class ProxyPicker {
public:
    explicit ProxyPicker(platform::SystemProxyQuery system)
        : system_([this, ask = std::move(system)](const std::string& url) { return kept_answer(url, ask); })
    {
    }

    std::optional<ProxyChoice> pick(const HttpRequest& request)
    {
        std::optional<ProxyChoice> proxy = proxy_for_url(request.url, system_);
        const std::optional<UrlParts> parts = url_parts(request.url);
        const std::string where = parts ? parts->host + ":" + parts->port : std::string();
        // The address, never the URL: the environment's may hold a login.
        const std::string through = !proxy               ? std::string()
                                    : proxy->from_system ? proxy->address + " (from this computer's proxy settings)"
                                                         : proxy->address + " (named by " + proxy->variable + ")";
        const std::lock_guard lock(mutex_);
        std::string& traced = traced_[where];
        if (traced != through) {
            trace("Proxy for https://" + where + ": " + (through.empty() ? "none" : through));
            traced = through;
        }
        return proxy;
    }

private:
    struct KeptAnswer {
        std::vector<platform::SystemProxy> answer;
        std::chrono::steady_clock::time_point asked;
    };
    static constexpr std::chrono::minutes answer_kept{1};

    std::vector<platform::SystemProxy> kept_answer(const std::string& url, const platform::SystemProxyQuery& ask)
    {
        const auto now = std::chrono::steady_clock::now();
        {
            const std::lock_guard lock(mutex_);
            const auto kept = answers_.find(url);
            if (kept != answers_.end() && now - kept->second.asked < answer_kept)
                return kept->second.answer;
        }
        // Not under the lock: the question may take a while.
        std::vector<platform::SystemProxy> answer = ask ? ask(url) : std::vector<platform::SystemProxy>{};
        const std::lock_guard lock(mutex_);
        answers_[url] = {answer, now};
        return answer;
    }

    platform::SystemProxyQuery system_;
    std::mutex mutex_;
    std::map<std::string, std::string> traced_;
    std::map<std::string, KeptAnswer> answers_;
};

// "" keeps libcurl from reading the environment on its own; so does an empty no-proxy list,
// which libcurl would otherwise read even with a proxy given.
void set_proxy(CURL* handle, const std::optional<ProxyChoice>& proxy)
{
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy ? proxy->url.c_str() : "");
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
}

// What the proxy did when the request failed before the server was asked; kind none when the
// way through it was open (the server's own failure) or the failure is of another kind.
ProxyFailure proxy_failure(CURL* handle, CURLcode code, const ProxyChoice& proxy, const std::string& detail)
{
    using Kind = ProxyFailure::Kind;
    ProxyFailure failure{Kind::none, proxy.address, proxy.variable, proxy.has_login, 0, detail, proxy.from_system};
    long connect_status = 0;
    curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connect_status);
    if (connect_status == 407) {
        failure.kind = Kind::login_required;
    } else if (connect_status != 0 && connect_status / 100 != 2) {
        failure.kind = Kind::tunnel_refused;
    } else if (connect_status == 0) {
        switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
            failure.kind = Kind::unresolvable;
            break;
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
            failure.kind = Kind::unreachable;
            break;
        case CURLE_PROXY:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_SSL_CONNECT_ERROR:
            failure.kind = Kind::closed;
            break;
        default:
            break;
        }
    }
    failure.status = connect_status;
    return failure;
}

std::string redirect_target(CURL* handle, long status)
{
    if (status < 300 || status > 399)
        return {};
    const char* target = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &target);
    return target ? std::string(target) : std::string();
}

// libcurl's own words about a proxy URL it cannot read quote the URL, login and all.
HttpAttempt unreadable_proxy(const ProxyChoice& proxy)
{
    HttpAttempt attempt;
    attempt.failure = Failure::connection;
    attempt.proxy = {ProxyFailure::Kind::unreadable, "", proxy.variable, proxy.has_login, 0, "", proxy.from_system};
    attempt.error = proxy_failure_text(attempt.proxy);
    return attempt;
}

// The certificate the handshake presented, from libcurl's certificate information: the server's
// own comes first. Its names are the TLS library's words; the rest is read from its DER form.
std::optional<ServerCertificate> presented_certificate(CURL* handle)
{
    curl_certinfo* information = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_CERTINFO, &information) != CURLE_OK || !information ||
        information->num_of_certs < 1)
        return std::nullopt;
    std::string subject;
    std::string issuer;
    std::string pem;
    for (const curl_slist* item = information->certinfo[0]; item; item = item->next) {
        const std::string_view field = item->data;
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = field.substr(0, colon);
        const std::string_view value = field.substr(colon + 1);
        if (name == "Subject")
            subject = value;
        else if (name == "Issuer")
            issuer = value;
        else if (name == "Cert")
            pem = value;
    }
    return server_certificate(pem, std::move(subject), std::move(issuer));
}

// The handle outlives the request; it must not keep pointers into it.
void forget_request(CURL* handle)
{
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
}

HttpAttempt perform(CURL* handle, const HttpRequest& request, ProxyPicker& proxies)
{
    const bool reads_bundle = !request.fetch_certificate && request.pinned_key.empty();
    if (const char* bundle = named_bundle(); bundle && reads_bundle)
        if (const std::string problem = bundle_problem(bundle); !problem.empty())
            return unreadable_bundle(bundle, problem);
    const std::optional<ProxyChoice> proxy = proxies.pick(request);
    if (proxy && proxy->address.empty())
        return unreadable_proxy(*proxy);
    const HeaderList headers = header_list(request);
    HttpAttempt attempt;
    char error_buffer[CURL_ERROR_SIZE] = {};
    TransferWatch watch;
    AnswerBody body(attempt.body, request.max_answer_bytes);
    set_options(handle, request, headers.get(), body, error_buffer, watch);
    set_proxy(handle, proxy);
    const CURLcode code = curl_easy_perform(handle);
    if (watch.failed_telling) {
        forget_request(handle);
        std::rethrow_exception(watch.failed_telling);
    }
    if (code == CURLE_OK) {
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &attempt.status);
        attempt.redirect_to = redirect_target(handle, attempt.status);
        if (request.connect_only)
            attempt.presented = presented_certificate(handle);
    } else {
        attempt.failure = classify(code, watch, body);
        attempt.request_sent = attempt.failure == Failure::read_timeout || request_went_out(code);
        attempt.body.clear();
        attempt.body.shrink_to_fit();
        attempt.error = watch.ended != TransferWatch::Ended::no ? watch_error(watch)
                        : attempt.failure == Failure::answer_too_large ? "the answer is larger than the limit"
                        : error_buffer[0]                             ? error_buffer
                                                                      : curl_easy_strerror(code);
        if (attempt.failure == Failure::untrusted_certificate)
            attempt.certificate = certificate_problem(code, attempt.error);
        if (proxy && attempt.failure == Failure::connection)
            attempt.proxy = proxy_failure(handle, code, *proxy, attempt.error);
        if (attempt.proxy.kind != ProxyFailure::Kind::none) {
            // Nothing reached the server.
            attempt.request_sent = false;
            attempt.error = proxy_failure_text(attempt.proxy);
        }
    }
    forget_request(handle);
    return attempt;
}

HttpAttempt handle_unavailable()
{
    HttpAttempt attempt;
    attempt.failure = Failure::other;
    attempt.error = "libcurl could not create a transfer handle";
    return attempt;
}

class ReusedHandle {
public:
    HttpAttempt send(const HttpRequest& request, ProxyPicker& proxies)
    {
        const std::lock_guard lock(mutex_);
        if (!handle_)
            handle_.reset(curl_easy_init());
        if (!handle_)
            return handle_unavailable();
        // Reset forgets the previous request's options but keeps the live connections.
        curl_easy_reset(handle_.get());
        return perform(handle_.get(), request, proxies);
    }

private:
    std::mutex mutex_;
    EasyHandle handle_;
};

HttpAttempt send_on_fresh_handle(const HttpRequest& request, ProxyPicker& proxies)
{
    const EasyHandle handle(curl_easy_init());
    if (!handle)
        return handle_unavailable();
    return perform(handle.get(), request, proxies);
}

} // namespace

Transport curl_transport(bool reuse_connections, platform::SystemProxyQuery system_proxies)
{
    initialise_curl_once();
    auto proxies = std::make_shared<ProxyPicker>(std::move(system_proxies));
    if (!reuse_connections)
        return [proxies](const HttpRequest& request) { return send_on_fresh_handle(request, *proxies); };
    auto shared = std::make_shared<ReusedHandle>();
    // A connection made only to see that it can be made (or to look at a certificate) is not one
    // for requests to go on.
    return [shared, proxies](const HttpRequest& request) {
        return request.connect_only ? send_on_fresh_handle(request, *proxies) : shared->send(request, *proxies);
    };
}

} // namespace url_requests
