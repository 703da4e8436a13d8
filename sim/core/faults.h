// Fault injection from a JSON script: for a method and path (and optionally a port), the
// answers that replace the normal behaviour for the next matching requests. Script form:
//
//   {"rules": [
//     {"method": "POST", "path": "/inv/api/v1/query/", "statuses": [503, 503]},
//     {"method": "GET", "path": "/api/payloads/v1/payloads", "stall_seconds": 35},
//     {"method": "POST", "path": "/api/devices/v1/smart-groups", "late_seconds": 33},
//     {"method": "POST", "path": "/api/devices/v1/smart-groups", "close_connection": true, "times": 2},
//     {"method": "POST", "path": "/api/deployments/v1/deployments", "stop_server": true},
//     {"method": "GET", "path": "/api/payloads/v1/payloads", "cut_body": true, "times": 2},
//     {"method": "POST", "path": "/_sim/admin/import", "admin_output": "no detail here\n"},
//     {"method": "*", "path": "/api/payloads/*", "port": 443, "skip": 1,
//      "steps": [{"status": 500, "body": {"detail": "boom"}}, {"pass": true}, {"stall_seconds": 2, "status": 504}]}
//   ]}
//
// A rule either lists "steps", or "statuses" (one step each, optional shared "body"), or is
// itself one step repeated "times" times (default 1). Step kinds: "status" (answer it without
// acting), "stall_seconds" (wait, then act normally, or answer "status" when given),
// "late_seconds" (act normally at once, then wait that long before answering: a server that did
// the work but whose answer came after the client stopped waiting),
// "close_connection" (drop the connection without an answer), "cut_body" (act normally, or
// answer "status" when given, but send only the first half of the announced body and then
// drop the connection), "stop_server" (drop the
// connection and shut the simulator down), "admin_output" (the Admin tool stand-in prints this
// text and exits with "exit_status", default 0, instead of doing its work), "pass" (normal).
// "skip" lets that many matching requests through before the steps start. A path ending in
// "*" matches every path that begins with the text before it. The first rule that matches and
// has steps left decides; used-up rules are passed over.
#pragma once

#include "common/json.h"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class FaultScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FaultStep {
    enum class Kind { pass, status, stall, late, close_connection, cut_body, stop_server, admin_output };
    Kind kind = Kind::pass;
    int status = 0;            // status, or the answer after a stall or cut body (0: act normally)
    std::optional<Json> body;  // replaces the default error body of a status step
    double seconds = 0;        // stall, late
    std::string output;        // admin_output
    int exit_status = 0;       // admin_output
};

// A short description for the request log: "status 503", "stall 35s", ...
std::string describe(const FaultStep& step);

class FaultScript {
public:
    FaultScript() = default;
    explicit FaultScript(const Json& script); // throws FaultScriptError

    // The step that replaces this request's normal handling, or nothing. Thread-safe.
    std::optional<FaultStep> next(std::string_view method, std::string_view path, int port);

private:
    struct Rule {
        std::string method;
        std::string path;
        bool prefix = false;
        std::optional<int> port;
        long long skip = 0;
        std::vector<FaultStep> steps;
        long long skipped = 0;
        std::size_t used = 0;
    };

    std::mutex mutex_;
    std::vector<Rule> rules_;
};

} // namespace sim
