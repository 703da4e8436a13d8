/*
 * Runs two TLS servers, a web port and an inventory port, that answer API requests from one shared
 * in-memory store and can replace or delay answers by a fault script. Each request goes through
 * handle, which builds the log entry, asks the script for a fault, then routes to serve (API
 * paths) or serve_control (paths under /_sim/). Worker threads of both servers share the store,
 * the list of held requests and the stop flag, each under its own mutex. start must succeed before
 * requests can arrive. Handlers may only request a stop; stop itself joins the listener threads.
 */
#include "core/simulator.h"

#include "common/ascii_case.h"
#include "common/json_members.h"
#include "core/profile_upload.h"
#include "platform/file_io.h"

#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>

namespace fs = std::filesystem;

namespace sim {

namespace {

// The admin prefix begins with the control prefix, so an admin path passes both tests in handle;
// code that treats the two differently has to test for admin as well.
constexpr std::string_view control_prefix = "/_sim/";
constexpr std::string_view admin_prefix = "/_sim/admin/";

// "application/json;charset=UTF-8" -> media type "application/json", charset "utf-8".
std::pair<std::string, std::string> content_type_parts(const std::string& header)
{
    // Lower case and no spaces make "Application/JSON; charset=UTF-8" compare equal to
    // "application/json;charset=utf-8".
    std::string text = lower_ascii(header);
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    // Without a semicolon, find gives npos and substr then takes the whole text as the media type,
    // leaving the charset empty.
    const std::size_t semicolon = text.find(';');
    const std::string media = text.substr(0, semicolon);
    std::string charset;
    if (semicolon != std::string::npos) {
        // The search starts at the semicolon, so only parameters count; the value ends at the next
        // semicolon or at the end of the text.
        const std::size_t at = text.find("charset=", semicolon);
        if (at != std::string::npos)
            charset = text.substr(at + 8, text.find(';', at) - (at + 8));
    }
    return {media, charset};
}

// The body of a JSON request, or the answer that refuses it.
std::optional<Reply> read_json_body(const httplib::Request& request, bool needs_utf8_charset, Json& body)
{
    // Checks run from the outside in: media type, then charset where the endpoint insists on it,
    // then the JSON itself. The caller's body is filled only when nothing is returned.
    const auto [media, charset] = content_type_parts(request.get_header_value("Content-Type"));
    if (media != "application/json")
        return error_reply(415, "Content-Type must be application/json, not \"" +
                                    request.get_header_value("Content-Type") + "\".");
    if (needs_utf8_charset && charset != "utf-8")
        return error_reply(415, "Content-Type must be application/json;charset=UTF-8.");
    try {
        body = Json::parse(request.body);
    } catch (const Json::exception& error) {
        return error_reply(400, std::string("The body is not valid JSON: ") + error.what());
    }
    return std::nullopt;
}

Reply method_not_allowed(const httplib::Request& request)
{
    return error_reply(405, "Method \"" + request.method + "\" not allowed on " + request.path + ".");
}

// Error-shaped body with status 301; handle turns a non-empty location into the Location header.
Reply redirect_to(const std::string& path)
{
    Reply reply = error_reply(301, "Moved to " + path + ".");
    reply.location = path;
    return reply;
}

// The port in host byte order, so it compares directly with the port numbers the library reports.
// Other families, such as Unix domain sockets, give -1, which is no TCP port.
int port_of(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// Ends the connection without an answer. The request does not expose its socket, so it is
// found among the process's descriptors by the connection's two ports; the library then fails
// to write the answer and closes the descriptor itself.
void drop_connection(const httplib::Request& request)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        // An entry whose name is not a number is skipped rather than ending the search.
        int descriptor = -1;
        try {
            descriptor = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        sockaddr_storage local{}, peer{};
        socklen_t local_size = sizeof local, peer_size = sizeof peer;
        // Plain files fail the first call and listening sockets the second, having no peer, so
        // only connected sockets get as far as the comparison.
        if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
            getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
            continue;
        // Both ports must match in this direction. When the client lives in the same process, its
        // end of the connection has the two ports swapped and is left alone. The descriptor is
        // shut down but not closed, because the library still owns it: closing it here would free
        // the number for another thread's socket, which the library would then close by mistake.
        if (port_of(local) == request.local_port && port_of(peer) == request.remote_port) {
            ::shutdown(descriptor, SHUT_RDWR);
            return;
        }
    }
}

// Announces the whole body but sends only its first half; the provider's refusal to go on
// makes the server drop the connection, so the client sees a body cut off mid-way.
void send_cut_body(httplib::Response& response, std::string body)
{
    // The length is taken before the lambda's capture moves the body away; it becomes the
    // announced Content-Length.
    const std::size_t length = body.size();
    response.set_content_provider(
        length, "application/json",
        [body = std::move(body)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // Integer division: of 101 announced bytes, 50 are sent, and the client goes on
            // waiting for the other 51 until the connection drops.
            const std::size_t half = body.size() / 2;
            if (offset < half)
                sink.write(body.data() + offset, half - offset);
            return false;
        });
}

// The request's headers as a JSON object for the log. The Authorization value is compared with the
// token and replaced by a placeholder, so the log tells which case it was without containing the
// value.
Json logged_headers(const httplib::Request& request, const std::string& token)
{
    // The library puts these in among the request's headers itself; the client did not send them.
    static const std::set<std::string> added_by_library{"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};
    Json headers = Json::object();
    for (const auto& [name, value] : request.headers) {
        if (added_by_library.contains(name))
            continue;
        const std::string shown = lower_ascii(name) == "authorization" ? (value == token ? "<token>" : "<not the token>") : value;
        // A header sent twice becomes one member, its values joined in the order met: "a" and "b"
        // give "a, b".
        if (headers.contains(name))
            headers[name] = headers[name].get<std::string>() + ", " + shown;
        else
            headers[name] = shown;
    }
    return headers;
}

} // namespace

// Both failures, an unreadable file and invalid JSON, surface as runtime_error with the path in
// the message, so a caller needs to catch only one kind.
Json read_json_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read " + path.string());
    try {
        return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    } catch (const Json::exception& error) {
        throw std::runtime_error(path.string() + " is not valid JSON: " + error.what());
    }
}

// The store and the fault script are built from options_, not from the moved-from parameter, so
// options_ must stay declared before them in the class. Token and administrator account are
// settled by precedence: an explicit option, then the seed, then the built-in default.
Simulator::Simulator(Options options)
    : options_(std::move(options)),
      store_(options_.seed),
      faults_(options_.faults)
{
    const Json& seed = options_.seed;
    token_ = options_.token.value_or(seed.value("token", std::string("zenthora-sim-token")));
    const Json account = seed.value("admin_account", Json::object());
    admin_user_ = options_.admin_user.value_or(account.value("user", std::string("ztadmin")));
    admin_password_ = options_.admin_password.value_or(account.value("password", std::string("zenthora-sim-password")));
    // The host names admin_allowed accepts from the Admin tool. They are compared exactly, so
    // "LOCALHOST" matches only if the seed or the options list it.
    server_names_ = {"localhost", "127.0.0.1", options_.address};
    for (const Json& name : seed.value("server_names", Json::array()))
        server_names_.push_back(name.get<std::string>());
    server_names_.insert(server_names_.end(), options_.server_names.begin(), options_.server_names.end());
    // A request without an Authorization header reads as an empty value, which an empty token
    // would equal.
    if (token_.empty())
        throw std::runtime_error("The API token must not be empty.");
    fs::create_directories(options_.data_folder);
    certificates_ = ensure_certificates(options_.data_folder);
}

Simulator::~Simulator()
{
    stop();
}

// Brings up both servers and returns once they accept connections. sim.json is removed first and
// written last, so a client that finds the file finds ports that are already listening.
void Simulator::start()
{
    std::signal(SIGPIPE, SIG_IGN); // a client that hangs up must not end the simulator
    fs::remove(options_.data_folder / "sim.json");
    log_ = std::make_unique<RequestLog>(options_.data_folder / "requests.jsonl");
    // Cleared for a new run; a flag left over from an earlier stop would cut short each stall and
    // make wait_for_stop_request return at once.
    stop_requested_ = false;

    auto make_server = [&](Port port) {
        auto server = std::make_unique<httplib::SSLServer>(certificates_.certificate.c_str(), certificates_.key.c_str());
        if (!server->is_valid())
            throw std::runtime_error("Cannot load the server certificate from " + options_.data_folder.string());
        // Copied into the lambda by value, since the library calls it when listening starts, after
        // make_server has returned. Each server has its own pool of this size.
        const int threads = options_.threads;
        server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
        // Answers go out as headers and body in two writes; without this the second waits for
        // the client's delayed acknowledgement (about 40 ms per request).
        server->set_tcp_nodelay(true);
        // A connection serves at most 1,000 requests, as a web server in front of a real server
        // does by default; a long run's client must open a new one now and then, and does.
        server->set_keep_alive_max_count(1000);
        // An idle connection occupies a pool thread until this many seconds pass, so a long
        // timeout would let a few idle clients block new ones.
        server->set_keep_alive_timeout(5);
        server->set_read_timeout(30);
        // 64 MiB, or 67,108,864 bytes; the library refuses a larger body before the handler sees
        // it.
        server->set_payload_max_length(64 * 1024 * 1024);
        auto handler = [this, port](const httplib::Request& request, httplib::Response& response) {
            handle(request, response, port);
        };
        // A fault in a handler still gets a JSON answer; the simulator keeps serving.
        server->set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
            // Rethrowing is the way to get at the message; an exception not derived from
            // std::exception keeps this text.
            std::string what = "unknown error";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            response.status = 500;
            response.set_content(json_text(error_reply(500, "Simulator fault: " + what).body), "application/json");
        });
        // Every path matches, because routing is done in handle. Unknown paths therefore also pass
        // through the log and the fault script and get the simulator's own 404.
        server->Get(".*", handler);
        server->Post(".*", handler);
        server->Put(".*", handler);
        server->Patch(".*", handler);
        server->Delete(".*", handler);
        server->Options(".*", handler);
        return server;
    };
    // Port 0 lets the system choose a free port, and the number it chose is returned. For a fixed
    // port the library only reports success or failure, which is mapped to the port or -1, so one
    // check covers both cases.
    auto bind = [&](httplib::SSLServer& server, int port, const char* which) {
        const int bound = port == 0 ? server.bind_to_any_port(options_.address)
                                    : (server.bind_to_port(options_.address, port) ? port : -1);
        if (bound <= 0)
            throw std::runtime_error(std::string("Cannot listen on ") + options_.address + " port " +
                                     std::to_string(port) + " (" + which + ")");
        return bound;
    };
    web_ = make_server(Port::web);
    inventory_ = make_server(Port::inventory);
    // Both ports are bound and stored before any thread starts, since handle reads these members
    // without a lock.
    web_port_ = bind(*web_, options_.web_port, "web port");
    inventory_port_ = bind(*inventory_, options_.inventory_port, "inventory port");
    // Set only once both ports are bound: from here on stop has listeners to end and threads to
    // join.
    stopped_ = false;
    web_thread_ = std::thread([this] { web_->listen_after_bind(); });
    inventory_thread_ = std::thread([this] { inventory_->listen_after_bind(); });
    // A stop that comes before a listener runs is lost, and its thread then waits in accept()
    // for ever: a quick test on a loaded machine stops the simulator that soon.
    while (!web_->is_running() || !inventory_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const Json locator{{"address", options_.address}, {"web_port", web_port_},
                       {"inventory_port", inventory_port_}, {"ca_file", certificates_.authority.string()},
                       {"data_folder", options_.data_folder.string()}, {"pid", ::getpid()}};
    write_file_whole(options_.data_folder / "sim.json", locator.dump(2) + "\n");
}

// Wakes everything that waits on the flag: wait_for_stop_request and all stalled requests. It does
// not end the servers, so a handler may call it. A handler calling stop would wait for the
// listener thread, which in turn waits for that handler.
void Simulator::request_stop()
{
    {
        // The flag changes under the mutex; otherwise a waiter that had just tested it, but was
        // not yet asleep, could miss the notification.
        std::lock_guard lock(stop_mutex_);
        stop_requested_ = true;
    }
    stop_signal_.notify_all();
}

void Simulator::wait_for_stop_request()
{
    std::unique_lock lock(stop_mutex_);
    // The predicate covers spurious wake-ups and a request made before the wait began.
    stop_signal_.wait(lock, [this] { return stop_requested_; });
}

// Sleeps for the given time unless a stop is requested. Returns true when the whole time passed,
// false when the stop came first; a stop already requested returns false at once.
bool Simulator::stall(double seconds)
{
    std::unique_lock lock(stop_mutex_);
    return !stop_signal_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stop_requested_; });
}

// A stall that is listed in held_ while it lasts, so /_sim/held can show that a request has
// arrived and is waiting. The result is that of stall.
bool Simulator::hold(const httplib::Request& request, double seconds)
{
    const std::string held = request.method + " " + request.path;
    {
        std::lock_guard lock(held_mutex_);
        held_.push_back(held);
    }
    // Waits without held_mutex_, so other requests can be held and the list can be read meanwhile.
    const bool waited = stall(seconds);
    std::lock_guard lock(held_mutex_);
    // Two equal requests held together have equal entries, so it does not matter which of them is
    // erased; the count stays right.
    held_.erase(std::find(held_.begin(), held_.end(), held));
    return waited;
}

// Safe to repeat: a second call, such as the destructor's after an explicit stop, returns at once.
// Must run on a thread that is neither a listener nor a handler, because it joins the listeners.
void Simulator::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    // Comes before the joins, so that a request in a 35-second stall is released instead of
    // holding up the shutdown.
    request_stop();
    dump_state(); // at once, in case the listeners take a while to let go of idle connections
    web_->stop();
    inventory_->stop();
    if (web_thread_.joinable())
        web_thread_.join();
    if (inventory_thread_.joinable())
        inventory_thread_.join();
    // Written again now that the listeners have ended, to include changes made by requests that
    // were still running at the first dump.
    dump_state();
    std::error_code ignored;
    fs::remove(options_.data_folder / "sim.json", ignored);
}

// Takes the store mutex itself, so a caller must not already hold it.
Json Simulator::state() const
{
    std::lock_guard lock(store_mutex_);
    return store_.dump();
}

void Simulator::dump_state() const
{
    write_file_whole(options_.data_folder / "state.json", json_text(state(), 2) + "\n");
}

void Simulator::handle(const httplib::Request& request, httplib::Response& response, Port port)
{
    // The port actually bound, also when port 0 was asked for; a "port" in a fault rule is
    // compared with this number.
    const int port_number = port == Port::web ? web_port_ : inventory_port_;
    const bool control = std::string_view(request.path).starts_with(control_prefix);
    const bool admin = std::string_view(request.path).starts_with(admin_prefix);
    // Admin actions are logged and open to faults like API calls. The other control paths are
    // neither, so polling /_sim/held does not use up steps of the fault script.
    const bool logged = !control || admin;

    Json entry{{"method", request.method}, {"port", port_number}, {"path", request.path}};
    // The client's port tells connections apart: each new one is one more TLS handshake.
    entry["client_port"] = request.remote_port;
    // Taken from the raw target, since path no longer holds the query: "/a?b=1&c=2" logs
    // "b=1&c=2".
    const std::size_t question = request.target.find('?');
    entry["query"] = question == std::string::npos ? "" : request.target.substr(question + 1);
    entry["headers"] = logged_headers(request, token_);
    entry["authorization"] = !request.has_header("Authorization") ? "missing"
                             : request.get_header_value("Authorization") == token_ ? "valid" : "invalid";
    if (admin) {
        // Parsed without exceptions: an invalid body is logged as it came, a valid one is written
        // out again after the password is replaced.
        Json body = Json::parse(request.body, nullptr, false);
        if (body.is_object() && body.contains("password"))
            body["password"] = "<redacted>";
        add_body(entry, body.is_discarded() ? request.body : json_text(body));
    } else {
        add_body(entry, request.body);
    }

    std::optional<FaultStep> fault;
    if (logged)
        fault = faults_.next(request.method, request.path, port_number);
    if (fault)
        entry["fault"] = describe(*fault);

    Reply reply;
    bool stop_after = false;
    if (fault && (fault->kind == FaultStep::Kind::close_connection || fault->kind == FaultStep::Kind::stop_server)) {
        // A null status in the log marks a request that got no answer.
        entry["status"] = nullptr;
        if (logged)
            log_->append(std::move(entry));
        drop_connection(request);
        // The connection is already shut down, so this status does not reach the client.
        response.status = 500;
        if (fault->kind == FaultStep::Kind::stop_server)
            request_stop();
        return;
    }
    // The wait happens inside the condition, and only for a stall step. If it runs its full time,
    // control goes on to the branches below, which answer the step's status or act normally. If a
    // stop cuts it short, the request is logged and dropped without touching the store.
    if (fault && fault->kind == FaultStep::Kind::stall && !hold(request, fault->seconds)) {
        entry["status"] = nullptr;
        if (logged)
            log_->append(std::move(entry));
        drop_connection(request);
        response.status = 500;
        return;
    }
    // Injected answers come before the token check and before any store access, so the request
    // changes nothing even when it is valid. A cut_body step without a status falls through to
    // normal handling, and only its answer is cut.
    if (fault && (fault->kind == FaultStep::Kind::status || (fault->kind == FaultStep::Kind::cut_body && fault->status))) {
        reply = fault->body ? Reply{fault->status, *fault->body, {}} : error_reply(fault->status, "Injected fault.");
    } else if (fault && fault->kind == FaultStep::Kind::stall && fault->status) {
        reply = fault->body ? Reply{fault->status, *fault->body, {}} : error_reply(fault->status, "Injected fault after a stall.");
    } else if (fault && fault->kind == FaultStep::Kind::admin_output) {
        // Sent with status 200, because the failure being imitated is in the tool's text and exit
        // status, not in the HTTP exchange.
        reply = {200, Json{{"output", fault->output}, {"exit_status", fault->exit_status}}, {}};
    } else if (control) {
        // Control requests are served without the API token; admin actions check their own account
        // in admin_allowed.
        reply = serve_control(request, stop_after);
    } else if (request.get_header_value("Authorization") != token_ || !request.has_header("Authorization")) {
        reply = error_reply(401, "Invalid token.");
    } else {
        reply = serve(request, port);
    }

    // Done, but answered only after the client has given up waiting (or the simulator stops).
    if (fault && fault->kind == FaultStep::Kind::late)
        hold(request, fault->seconds);
    // Logged before the library sends the answer, so a client that has its answer can already find
    // the line. For a late step this is after the wait, while the store changed before it.
    entry["status"] = reply.status;
    if (logged)
        log_->append(std::move(entry));
    response.status = reply.status;
    if (!reply.location.empty())
        response.set_header("Location", reply.location);
    if (fault && fault->kind == FaultStep::Kind::cut_body)
        send_cut_body(response, json_text(reply.body));
    else
        response.set_content(json_text(reply.body), "application/json");
    if (stop_after)
        request_stop();
}

// Routes an API request by port, path and method. An unknown path gives 404, a known path with the
// wrong method 405, and each operation on the store runs with its mutex held.
Reply Simulator::serve(const httplib::Request& request, Port port)
{
    const std::string& path = request.path;
    const std::string& method = request.method;
    Json body;
    // The body is checked and parsed before the lock is taken, so a large or refused body does not
    // delay other requests. The flag makes charset=UTF-8 compulsory, which only bulk-move asks
    // for.
    auto with_json = [&](bool bulk_move, auto&& operation) -> Reply {
        if (auto refusal = read_json_body(request, bulk_move, body))
            return *refusal;
        std::lock_guard lock(store_mutex_);
        return operation();
    };
    auto locked = [&](auto&& operation) -> Reply {
        std::lock_guard lock(store_mutex_);
        return operation();
    };

    // This block always returns, so web paths are not found on the inventory port, and the reverse
    // holds below.
    if (port == Port::inventory) {
        if (path == "/inv/api/v1/query_group/")
            return method != "POST" ? method_not_allowed(request)
                                    : with_json(false, [&] { return store_.create_query_group(body); });
        if (path == "/inv/api/v1/query/")
            return method != "POST" ? method_not_allowed(request)
                                    : with_json(false, [&] { return store_.create_query(body); });
        if (path == "/inv/api/v1/query_group" || path == "/inv/api/v1/query")
            return redirect_to(path + "/");
        return error_reply(404, "Not found: " + path + " on the inventory port.");
    }

    const std::string payloads = "/api/payloads/v1/payloads";
    if (path == "/api/config/v1/server-license")
        return method != "GET" ? method_not_allowed(request) : locked([&] { return store_.server_license(); });
    if (path == payloads)
        return method != "GET" ? method_not_allowed(request) : locked([&] { return store_.list_payloads(); });
    if (path == payloads + "/bulk-move")
        return method != "POST" ? method_not_allowed(request)
                                : with_json(true, [&] { return store_.bulk_move(body); });
    // Accepts exactly one more segment: ".../payloads/42" reads payload "42", while
    // ".../payloads/42/x" ends in the 404. It has to follow the bulk-move test, or "bulk-move"
    // would be taken for an identifier.
    if (path.starts_with(payloads + "/") && path.find('/', payloads.size() + 1) == std::string::npos)
        return method != "GET" ? method_not_allowed(request)
                               : locked([&] { return store_.read_payload(std::string_view(path).substr(payloads.size() + 1)); });
    if (path == "/api/inv/api/v1/custom_field/") {
        if (method == "GET")
            return locked([&] { return store_.list_custom_fields(); });
        return method != "POST" ? method_not_allowed(request)
                                : with_json(false, [&] { return store_.save_custom_fields(body); });
    }
    if (path == "/api/inv/api/v1/custom_field")
        return redirect_to(path + "/");
    if (path == "/api/devices/v1/smart-groups")
        return method != "POST" ? method_not_allowed(request)
                                : with_json(false, [&] { return store_.create_smart_group(body); });
    if (path == "/api/deployments/v1/deployments")
        return method != "POST" ? method_not_allowed(request)
                                : with_json(false, [&] { return store_.create_deployment(body); });
    if (path == "/api/payloads/v1/apple-profiles") {
        if (method != "POST")
            return method_not_allowed(request);
        if (content_type_parts(request.get_header_value("Content-Type")).first != "application/x-plist")
            return error_reply(415, "Content-Type must be application/x-plist.");
        const auto name = disposition_file_name(request.get_header_value("Content-Disposition"));
        if (!name)
            return error_reply(400, "Content-Disposition must be an attachment with a file name.");
        // Parsed outside the lock; only the upload itself needs the store.
        auto profile = parse_profile(request.body);
        if (!profile)
            return error_reply(400, "The body is not a property list with a dictionary at its root.");
        // The name comes from the Content-Disposition header, not from the property list.
        profile->name = *name;
        return locked([&] { return store_.upload_profile(*profile); });
    }
    return error_reply(404, "Not found: " + path + " on the web port.");
}

// Checks host before account, as a real connection would: an unknown host answers 404 even when
// the password is wrong too. The refusal is written only when the result is false.
bool Simulator::admin_allowed(const Json& body, Reply& refusal) const
{
    const std::string host = text_member(body, "host");
    if (std::find(server_names_.begin(), server_names_.end(), host) == server_names_.end()) {
        refusal = error_reply(404, "Cannot connect to server \"" + host + "\".");
        return false;
    }
    if (text_member(body, "user") != admin_user_ || text_member(body, "password") != admin_password_) {
        refusal = error_reply(401, "Invalid administrator name or password.");
        return false;
    }
    return true;
}

Reply Simulator::serve_admin(const httplib::Request& request, const Json& body)
{
    Reply refusal;
    if (!admin_allowed(body, refusal))
        return refusal;
    // The caller has checked the prefix, so "/_sim/admin/import" leaves "import".
    const std::string action = request.path.substr(admin_prefix.size());
    if (action == "auth")
        return {200, Json{{"ok", true}, {"user", admin_user_}}, {}};
    if (action == "update-model") {
        std::lock_guard lock(store_mutex_);
        return store_.record_model_update(text_member(body, "host"), text_member(body, "user"));
    }
    if (action == "import") {
        FilesetImport fileset{text_member(body, "name"), text_member(body, "source_path"),
                              text_member(body, "kind"), body.value("files", Json::array()),
                              text_member(body, "group")};
        std::lock_guard lock(store_mutex_);
        return store_.import_fileset(fileset);
    }
    return error_reply(404, "Unknown admin action " + action + ".");
}

// Serves the simulator's own paths. stop_after is only a mark for handle, which requests the stop
// after it has filled in the answer.
Reply Simulator::serve_control(const httplib::Request& request, bool& stop_after)
{
    const std::string_view path = request.path;
    if (path.starts_with(admin_prefix)) {
        if (request.method != "POST")
            return method_not_allowed(request);
        Json body = Json::parse(request.body, nullptr, false);
        if (!body.is_object())
            return error_reply(400, "An admin request must be a JSON object.");
        return serve_admin(request, body);
    }
    if (path == "/_sim/state") {
        // One snapshot serves both the file and the answer, so the two agree even if another
        // request changes the store in between.
        Json snapshot = state();
        write_file_whole(options_.data_folder / "state.json", json_text(snapshot, 2) + "\n");
        return {200, snapshot, {}};
    }
    if (path == "/_sim/held") {
        std::lock_guard lock(held_mutex_);
        return {200, Json{{"held", held_}}, {}};
    }
    // Any other method on this path falls through to the 404, so a stray GET cannot stop the
    // simulator.
    if (path == "/_sim/stop" && request.method == "POST") {
        stop_after = true;
        return {200, Json{{"status", "stopping"}}, {}};
    }
    return error_reply(404, "Unknown control path " + std::string(path) + ".");
}

} // namespace sim
