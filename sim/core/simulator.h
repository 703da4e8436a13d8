// The Zenthora server stand-in: two HTTPS listeners (web and inventory port) over one object
// store, with the token check, fault injection, the request log and state dumps.
//
// Files in the data folder:
//   ca.pem, server.pem, server.key   test authority and server certificate (made once)
//   sim.json                         locator, written once both ports listen, removed at stop:
//                                    {"address", "web_port", "inventory_port", "ca_file",
//                                     "data_folder", "pid"}
//   requests.jsonl                   request log (see request_log.h), started empty
//   state.json                       state dump: on GET /_sim/state and at stop
//
// Control endpoints on the web port (no token; the Admin tool stand-in and tests use them):
//   POST /_sim/admin/auth          {"host", "user", "password"}: 200 or 401/404
//   POST /_sim/admin/import        {"host", "user", "password", "name", "source_path", "kind",
//                                   "files", "group"}: creates the group when missing and the
//                                   fileset in it; answers {"fileset_id", "group_id", ...}
//   POST /_sim/admin/update-model  {"host", "user", "password"}: records a model update
//   GET  /_sim/state               the state (also written to state.json)
//   GET  /_sim/held                {"held": ["METHOD PATH", ...]}: the requests a stall or a
//                                   late answer holds now, so that a test can end the client
//                                   while its write is in flight
//   POST /_sim/stop                shuts the simulator down after answering
// The admin endpoints are logged and subject to the fault script; the others are not.
#pragma once

#include "common/json.h"
#include "core/certificates.h"
#include "core/faults.h"
#include "core/request_log.h"
#include "core/store.h"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

namespace sim {

struct Options {
    std::filesystem::path data_folder;
    std::string address = "127.0.0.1";
    int web_port = 443;          // 0: any free port (tests outside a network namespace)
    int inventory_port = 20445;  // 0: any free port
    Json seed = Json::object();  // objects, and optionally "token", "admin_account", "server_names"
    Json faults = Json::array(); // fault script (faults.h)
    std::optional<std::string> token;          // overrides the seed's; default "zenthora-sim-token"
    std::optional<std::string> admin_user;     // overrides the seed's; default "ztadmin"
    std::optional<std::string> admin_password; // overrides the seed's; default "zenthora-sim-password"
    std::vector<std::string> server_names;     // host names the Admin stand-in accepts, besides
                                               // "localhost", "127.0.0.1" and the address
    int threads = 16;                          // per port
};

// Reads a JSON file; throws std::runtime_error naming the file.
Json read_json_file(const std::filesystem::path& path);

class Simulator {
public:
    // Checks the seed and the fault script and makes the certificates; throws std::runtime_error.
    explicit Simulator(Options options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Binds both ports, starts serving and writes sim.json; throws std::runtime_error when a
    // port cannot be bound.
    void start();
    // Blocks until request_stop() is called (by a signal handler thread, /_sim/stop or a
    // stop_server fault).
    void wait_for_stop_request();
    void request_stop();
    // Stops serving, waits for the listeners, writes state.json and removes sim.json.
    void stop();

    Json state() const;
    void dump_state() const;

    int web_port() const { return web_port_; }
    int inventory_port() const { return inventory_port_; }
    const CertificateFiles& certificates() const { return certificates_; }
    const std::filesystem::path& data_folder() const { return options_.data_folder; }
    const std::string& token() const { return token_; }
    const std::string& address() const { return options_.address; }

private:
    enum class Port { web, inventory };

    void handle(const httplib::Request& request, httplib::Response& response, Port port);
    Reply serve(const httplib::Request& request, Port port);
    Reply serve_control(const httplib::Request& request, bool& stop_after);
    Reply serve_admin(const httplib::Request& request, const Json& body);
    bool admin_allowed(const Json& body, Reply& refusal) const;
    bool stall(double seconds);
    // Waits as stall() does, listed under /_sim/held meanwhile.
    bool hold(const httplib::Request& request, double seconds);

    Options options_;
    CertificateFiles certificates_;
    std::string token_;
    std::string admin_user_;
    std::string admin_password_;
    std::vector<std::string> server_names_;

    mutable std::mutex store_mutex_;
    Store store_;
    FaultScript faults_;
    std::unique_ptr<RequestLog> log_;
    mutable std::mutex held_mutex_;
    std::vector<std::string> held_;

    std::unique_ptr<httplib::SSLServer> web_;
    std::unique_ptr<httplib::SSLServer> inventory_;
    std::thread web_thread_;
    std::thread inventory_thread_;
    int web_port_ = 0;
    int inventory_port_ = 0;

    std::mutex stop_mutex_;
    std::condition_variable stop_signal_;
    bool stop_requested_ = false;
    bool stopped_ = true;
};

} // namespace sim
