// The simulated server's objects and what each endpoint does to them, without any HTTP: every
// operation takes the parsed request and returns the status and JSON body to answer with.
// The caller serialises access (one lock around every call).
#pragma once

#include "common/json.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sim {

struct Reply {
    Reply() = default;
    Reply(int status_, Json body_, std::string location_ = {})
        : status(status_), body(std::move(body_)), location(std::move(location_)) {}

    int status = 200;
    Json body;
    std::string location; // sent as Location with a redirect
};

// {"error": reason, "detail": detail}: the body of every answer that is not a success.
Reply error_reply(int status, std::string_view detail);

class SeedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A profile as it arrived: its name from Content-Disposition and its parsed top-level keys.
struct ProfileUpload {
    std::string name;
    std::string format; // "xml" or "binary"
    std::string payload_uuid;
    std::string payload_identifier;
    std::size_t size = 0;
};

// A fileset handed over by the Admin tool stand-in.
struct FilesetImport {
    std::string name;
    std::string source_path;
    std::string kind; // "file" or "folder"
    Json files = Json::array();
    std::string group;
};

class Store {
public:
    // Objects of a seed or of an earlier state dump (every member optional):
    // payloads, custom_fields, smart_groups, deployments, query_groups, queries, next_ids.
    // Throws SeedError naming what is wrong.
    explicit Store(const Json& seed = Json::object());

    Reply server_license() const;
    Reply list_payloads() const;
    Reply read_payload(std::string_view id) const;
    Reply list_custom_fields() const;
    Reply save_custom_fields(const Json& body);
    Reply create_smart_group(const Json& body);
    Reply upload_profile(const ProfileUpload& profile);
    Reply bulk_move(const Json& body);
    Reply create_deployment(const Json& body);
    Reply create_query_group(const Json& body);
    Reply create_query(const Json& body);

    Reply import_fileset(const FilesetImport& fileset);
    Reply record_model_update(const std::string& host, const std::string& user);

    Json dump() const;

private:
    long long take_id(const std::string& table);
    const Json* find_payload(long long id) const;
    Json* find_payload(long long id);
    const Json* find_by_id(const Json& table, long long id) const;

    Json payloads_ = Json::array();
    Json custom_fields_ = Json::array();
    Json smart_groups_ = Json::array();
    Json deployments_ = Json::array();
    Json query_groups_ = Json::array();
    Json queries_ = Json::array();
    Json model_updates_ = Json::array();
    long long custom_field_saves_ = 0;
    std::map<std::string, long long> next_ids_;
};

} // namespace sim
