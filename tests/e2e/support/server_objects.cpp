/*
 * Makes the states of two runs comparable by first mapping the ids of payloads and query groups to
 * names, then copying each table row by row without the row's own identifiers and with its
 * references turned into those names.
 */
#include "support/server_objects.h"

#include <map>
#include <string>

namespace e2e {

namespace {

// Gives an id one text form whether it is stored as a number or a string: 7 and "7" both become 7,
// so a reference finds its name either way.
std::string text_of(const Json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

} // namespace

Json comparable_state(const Json& state)
{
    std::map<std::string, std::string> payload_names;
    for (const Json& payload : state["payloads"])
        payload_names[text_of(payload["id"])] = payload["name"].get<std::string>();
    std::map<std::string, std::string> query_group_names;
    for (const Json& group : state["query_groups"])
        query_group_names[text_of(group["id"])] = group["name"].get<std::string>();

    Json comparable = Json::object();
    comparable["custom_fields"] = state["custom_fields"];
    for (const char* table : {"payloads", "smart_groups", "deployments", "query_groups", "queries"}) {
        Json rows = Json::array();
        // The row is a copy, so the edits leave the caller's state untouched. Rows keep the
        // state's order, which therefore counts in a comparison.
        for (Json row : state[table]) {
            row.erase("id");
            row.erase("payload_uuid");
            row.erase("payload_identifier");
            row.erase("submitted_id");
            if (row.contains("parent_id") && !row["parent_id"].is_null())
                row["parent_id"] = payload_names[text_of(row["parent_id"])];
            if (std::string(table) == "deployments")
                for (Json& payload : row["payloads"])
                    payload = payload_names[text_of(payload)];
            if (std::string(table) == "queries")
                row["group"] = query_group_names[text_of(row["group"])];
            rows.push_back(std::move(row));
        }
        comparable[table] = std::move(rows);
    }
    return comparable;
}

} // namespace e2e
