// The simulator's request log: one JSON object per line and request, in the order answered:
// {"seq", "method", "port", "path", "client_port", "query", "headers", "authorization", "body"
// (or "body_base64" when the body is not UTF-8 text), "status", "fault"}. Requests with the same
// "port" and "client_port" came over one connection. The Authorization
// header's value is never written; "authorization" tells whether it was the token
// ("valid"), another value ("invalid") or absent ("missing"). Passwords sent to the admin
// control endpoints are replaced by "<redacted>".
#pragma once

#include "common/json.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class RequestLog {
public:
    // Starts an empty log at the path.
    explicit RequestLog(const std::filesystem::path& path);

    // Adds "seq" and writes the entry as one line, flushed at once so a reader sees it as soon
    // as the client has its answer.
    void append(Json entry);

private:
    std::mutex mutex_;
    std::ofstream out_;
    long long sequence_ = 0;
};

// The body as a log member: {"body": text} for UTF-8 text, {"body_base64": ...} otherwise.
void add_body(Json& entry, std::string_view body);

// JSON text in which bytes that are not UTF-8 (from headers, file names) are replaced rather
// than refused.
std::string json_text(const Json& value, int indent = -1);

// Reads a log back (used by tests and tools).
std::vector<Json> read_request_log(const std::filesystem::path& path);

} // namespace sim
