/*
 * Keeps the simulated server's objects in JSON arrays in memory and answers requests on them with
 * a status and a JSON body. The constructor checks the seed and fills the arrays and id counters,
 * and the later methods rely on the row shapes it guarantees. Methods that change data check the
 * whole request first, so a refusal with 400 or 409 leaves the arrays and counters as they were.
 * Payloads of the three types share one array and are told apart by "payload_type". Nothing here
 * takes a lock, so a caller with several threads must serialise its calls.
 */
#include "core/store.h"

#include <algorithm>
#include <set>

namespace sim {

namespace {

// The lowest id given out per table when the seed has no "next_ids". The keys also serve as the
// list of tables that have a counter, so a table added here must be added to the pointer map in
// the constructor too, or its at() throws.
const std::map<std::string, long long> first_ids{
    {"payloads", 1001}, {"smart_groups", 201}, {"deployments", 301},
    {"query_groups", 401}, {"queries", 501}};

const std::set<std::string> payload_types{"fileset", "fileset_group", "profile"};

// Gives the short code that error_reply puts beside the detail. A status without its own case
// falls into a class: 503 gives "server_error", 403 gives "error".
std::string reason_of(int status)
{
    switch (status) {
    case 400: return "bad_request";
    case 401: return "not_authenticated";
    case 404: return "not_found";
    case 405: return "method_not_allowed";
    case 409: return "conflict";
    case 415: return "unsupported_media_type";
    default: return status >= 500 ? "server_error" : "error";
    }
}

// Accepts integers only, so the text "5" and the fraction 5.0 are both refused. Callers test this
// before get<long long>().
bool is_id(const Json& value)
{
    return value.is_number_integer();
}

bool is_text(const Json& value)
{
    return value.is_string() && !value.get<std::string>().empty();
}

// Guards std::stoll. At most 17 digits pass, which fits a long long, so the conversion cannot
// throw. Signs, spaces and empty text fail; leading zeros pass, so "007" means id 7.
bool all_digits(std::string_view text)
{
    return !text.empty() && text.size() < 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A payload as the server shows it: the type and what a profile or fileset was made from stay
// in the store, as a client learns only these.
Json shown_payload(const Json& payload)
{
    return Json{{"id", payload.at("id")}, {"name", payload.at("name")}, {"parent_id", payload.value("parent_id", Json())}};
}

// An object made of the new id followed by every member of the request except its own id.
Json with_new_id(long long id, const Json& body)
{
    Json object = Json::object();
    object["id"] = id;
    for (const auto& [key, value] : body.items())
        if (key != "id")
            object[key] = value;
    return object;
}

// Checks that a seeded table is an array whose rows have an integer "id" and a text "name". An
// absent table is fine. Later code reads both members with at() and relies on this check.
void check_table(const Json& seed, const char* table)
{
    if (!seed.contains(table))
        return;
    const Json& rows = seed.at(table);
    if (!rows.is_array())
        throw SeedError(std::string("\"") + table + "\" must be an array");
    for (const Json& row : rows)
        if (!row.is_object() || !row.contains("id") || !is_id(row.at("id")) || !row.contains("name") ||
            !row.at("name").is_string())
            throw SeedError(std::string("every element of \"") + table +
                            "\" must be an object with a numeric \"id\" and a text \"name\"");
}

// Returns 0 for an empty table, so the "+ 1" in the constructor then gives 1 and the table's first
// id wins.
long long highest_id(const Json& rows)
{
    long long highest = 0;
    for (const Json& row : rows)
        highest = std::max(highest, row.at("id").get<long long>());
    return highest;
}

} // namespace

// Builds the common error body: 404 gives "error": "not_found" with the given text as "detail".
Reply error_reply(int status, std::string_view detail)
{
    return {status, Json{{"error", reason_of(status)}, {"detail", std::string(detail)}}};
}

Store::Store(const Json& seed)
{
    // Unknown members are refused so that a misspelt table name is reported instead of leaving
    // that table empty. "token", "admin_account" and "server_names" are let through here but not
    // read.
    static const std::set<std::string> known{
        "payloads", "custom_fields", "smart_groups", "deployments", "query_groups", "queries",
        "next_ids", "custom_field_saves", "model_updates", "token", "admin_account", "server_names"};
    if (!seed.is_object())
        throw SeedError("the seed must be a JSON object");
    for (const auto& [key, value] : seed.items())
        if (!known.contains(key))
            throw SeedError("unknown member \"" + key + "\"");

    for (const char* table : {"payloads", "smart_groups", "deployments", "query_groups", "queries"})
        check_table(seed, table);
    if (seed.contains("payloads")) {
        // Rows are copied because the seed is const and defaults are filled in. Afterwards every
        // stored payload has "parent_id" and "payload_type", which lets the other methods use at()
        // on them. A row with just an id and a name becomes a top-level fileset group.
        for (Json row : seed.at("payloads")) {
            if (!row.contains("parent_id"))
                row["parent_id"] = nullptr;
            if (!row.contains("payload_type"))
                row["payload_type"] = "fileset_group";
            if (!row.at("parent_id").is_null() && !is_id(row.at("parent_id")))
                throw SeedError("a payload's \"parent_id\" must be a number or null");
            if (!row.at("payload_type").is_string() || !payload_types.contains(row.at("payload_type")))
                throw SeedError("a payload's \"payload_type\" must be fileset, fileset_group or profile");
            payloads_.push_back(row);
        }
    }
    // Custom fields are identified by "field_name" and have no id, so check_table does not fit
    // them. The smart group check reads "field_name" with at() and needs this guarantee.
    if (seed.contains("custom_fields")) {
        const Json& fields = seed.at("custom_fields");
        if (!fields.is_array() ||
            !std::all_of(fields.begin(), fields.end(),
                         [](const Json& f) { return f.is_object() && f.contains("field_name") && is_text(f.at("field_name")); }))
            throw SeedError("\"custom_fields\" must be an array of objects with a text \"field_name\"");
        custom_fields_ = fields;
    }
    if (seed.contains("smart_groups"))
        smart_groups_ = seed.at("smart_groups");
    if (seed.contains("deployments"))
        deployments_ = seed.at("deployments");
    if (seed.contains("query_groups"))
        query_groups_ = seed.at("query_groups");
    if (seed.contains("queries"))
        queries_ = seed.at("queries");
    if (seed.contains("model_updates") && seed.at("model_updates").is_array())
        model_updates_ = seed.at("model_updates");
    if (seed.contains("custom_field_saves") && seed.at("custom_field_saves").is_number_integer())
        custom_field_saves_ = seed.at("custom_field_saves").get<long long>();

    // Points at the filled members, so this must come after the tables are copied; the counters
    // below are computed from their highest ids.
    const std::map<std::string, const Json*> tables{
        {"payloads", &payloads_}, {"smart_groups", &smart_groups_}, {"deployments", &deployments_},
        {"query_groups", &query_groups_}, {"queries", &queries_}};
    // Starts past both the table's first id and its highest seeded id. For payloads, an empty
    // table gives 1001 and a highest id of 1500 gives 1501.
    for (const auto& [table, first] : first_ids)
        next_ids_[table] = std::max(first, highest_id(*tables.at(table)) + 1);
    if (seed.contains("next_ids")) {
        const Json& next = seed.at("next_ids");
        if (!next.is_object())
            throw SeedError("\"next_ids\" must be an object");
        for (const auto& [table, value] : next.items()) {
            if (!first_ids.contains(table) || !is_id(value))
                throw SeedError("\"next_ids\" holds an unknown table or a non-numeric id: " + table);
            // A seeded counter may lie below the table's usual first id but not at or below an id
            // in use. With a highest payload id of 1500, 1200 becomes 1501 and 2000 stays 2000.
            next_ids_[table] = std::max(value.get<long long>(), highest_id(*tables.at(table)) + 1);
        }
    }
}

// Returns the current counter and then advances it. Callers do this after their checks, so a
// refused request uses up no id. A table name without a counter makes at() throw.
long long Store::take_id(const std::string& table)
{
    return next_ids_.at(table)++;
}

// The result points into the array, so it must not be used after a row is added to that table.
// Null means no such id.
const Json* Store::find_by_id(const Json& table, long long id) const
{
    for (const Json& row : table)
        if (row.at("id") == id)
            return &row;
    return nullptr;
}

const Json* Store::find_payload(long long id) const
{
    return find_by_id(payloads_, id);
}

// The writable twin of the lookup above, which bulk_move needs to change a row in place.
Json* Store::find_payload(long long id)
{
    for (Json& row : payloads_)
        if (row.at("id") == id)
            return &row;
    return nullptr;
}

Reply Store::server_license() const
{
    return {200, Json{{"license_type", "simulated"}, {"valid", true}, {"seats", 5000}}};
}

Reply Store::list_payloads() const
{
    Json results = Json::array();
    for (const Json& payload : payloads_)
        results.push_back(shown_payload(payload));
    // The answer has the form of a paged list, but the whole table is on one page, so "next" and
    // "previous" stay null.
    return {200, Json{{"count", payloads_.size()}, {"next", nullptr}, {"previous", nullptr},
                      {"results", std::move(results)}}};
}

Reply Store::read_payload(std::string_view id) const
{
    // An id that is not a plain number is answered with 404, like a number that is not in the
    // table.
    if (!all_digits(id))
        return error_reply(404, "No payload with id \"" + std::string(id) + "\".");
    const Json* payload = find_payload(std::stoll(std::string(id)));
    if (!payload)
        return error_reply(404, "No payload with id " + std::string(id) + ".");
    return {200, shown_payload(*payload)};
}

Reply Store::list_custom_fields() const
{
    return {200, custom_fields_};
}

// Replaces the whole list rather than merging: a field missing from the body is gone afterwards,
// and an empty array clears the list.
Reply Store::save_custom_fields(const Json& body)
{
    if (!body.is_array())
        return error_reply(400, "The custom-field list must be a JSON array.");
    std::set<std::string> names;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const Json& field = body[i];
        if (!field.is_object() || !field.contains("field_name") || !is_text(field.at("field_name")))
            return error_reply(400, "Element " + std::to_string(i) + " has no text \"field_name\".");
        if (!names.insert(field.at("field_name").get<std::string>()).second)
            return error_reply(400, "The field name \"" + field.at("field_name").get<std::string>() +
                                        "\" appears more than once.");
    }
    // Reached only when every element passed, so a refused list keeps the old fields and does not
    // raise the save counter.
    custom_fields_ = body;
    ++custom_field_saves_;
    return {200, custom_fields_};
}

Reply Store::create_smart_group(const Json& body)
{
    if (!body.is_object() || !body.contains("name") || !is_text(body.at("name")))
        return error_reply(400, "A smart group needs a text \"name\".");
    if (body.contains("criteria")) {
        const Json& criteria = body.at("criteria");
        if (!criteria.is_array())
            return error_reply(400, "\"criteria\" must be an array.");
        for (const Json& criterion : criteria) {
            if (!criterion.is_object())
                return error_reply(400, "Every criterion must be an object.");
            // Criteria that name no custom field are accepted as they are; the others must match a
            // stored field name exactly, including case.
            if (!criterion.contains("custom_field"))
                continue;
            const Json& field = criterion.at("custom_field");
            const bool known = field.is_string() &&
                std::any_of(custom_fields_.begin(), custom_fields_.end(),
                            [&](const Json& f) { return f.at("field_name") == field; });
            if (!known)
                return error_reply(400, "Unknown custom field " + field.dump() + " in the criteria.");
        }
    }
    Json group = with_new_id(take_id("smart_groups"), body);
    smart_groups_.push_back(group);
    return {201, group};
}

Reply Store::upload_profile(const ProfileUpload& profile)
{
    // An empty PayloadUUID skips the duplicate check, so several such profiles can coexist. A
    // seeded profile without "payload_uuid" reads as empty text and matches no upload.
    for (const Json& payload : payloads_)
        if (payload.at("payload_type") == "profile" && !profile.payload_uuid.empty() &&
            payload.value("payload_uuid", "") == profile.payload_uuid)
            return error_reply(409, "A profile with PayloadUUID " + profile.payload_uuid + " exists already.");
    Json payload{{"id", take_id("payloads")}, {"name", profile.name}, {"parent_id", nullptr},
                 {"payload_type", "profile"}, {"payload_uuid", profile.payload_uuid},
                 {"payload_identifier", profile.payload_identifier}, {"format", profile.format},
                 {"size", profile.size}};
    payloads_.push_back(payload);
    return {201, shown_payload(payload)};
}

Reply Store::bulk_move(const Json& body)
{
    if (!body.is_object() || !body.contains("parent_id") || !body.contains("items") || !body.at("items").is_array())
        return error_reply(400, "A move needs \"parent_id\" and an array \"items\".");
    const Json& parent_id = body.at("parent_id");
    // A null parent moves the items to the top level. Otherwise the parent must be the integer id
    // of an existing fileset group.
    if (!parent_id.is_null()) {
        const Json* parent = is_id(parent_id) ? find_payload(parent_id.get<long long>()) : nullptr;
        if (!parent || parent->at("payload_type") != "fileset_group")
            return error_reply(400, "\"parent_id\" " + parent_id.dump() + " is not a fileset group.");
    }
    std::vector<long long> ids;
    for (const Json& item : body.at("items")) {
        // Filesets are named by text identifiers, profiles by numbers.
        const char* expected = item.is_string() ? "fileset" : "profile";
        // The JSON type of the item decides which payload type it must name: "1002" must be a
        // fileset and 1003 a profile. Fileset groups match neither form, so they cannot be moved.
        // Anything else, such as null or 1.5, is not well formed and is refused.
        const bool well_formed = item.is_string() ? all_digits(item.get<std::string>()) : is_id(item);
        const Json* payload = !well_formed ? nullptr
            : find_payload(item.is_string() ? std::stoll(item.get<std::string>()) : item.get<long long>());
        if (!payload || payload->at("payload_type") != expected)
            return error_reply(400, "Item " + item.dump() + " is not a " + expected + " (filesets are given as text, profiles as numbers).");
        ids.push_back(payload->at("id").get<long long>());
    }
    // Moving starts only after every item has been checked, so one bad item leaves all payloads
    // where they were. "moved" is the length of the item list; an empty list succeeds with 0.
    for (long long id : ids)
        (*find_payload(id))["parent_id"] = parent_id;
    return {200, Json{{"parent_id", parent_id}, {"moved", ids.size()}}};
}

Reply Store::create_deployment(const Json& body)
{
    if (!body.is_object() || !body.contains("name") || !is_text(body.at("name")))
        return error_reply(400, "A deployment needs a text \"name\".");
    if (!body.contains("payloads") || !body.at("payloads").is_array())
        return error_reply(400, "A deployment needs an array \"payloads\".");
    // Only fileset groups can be deployed; the id of a single fileset or profile is refused. An
    // empty array passes.
    for (const Json& id : body.at("payloads")) {
        const Json* payload = is_id(id) ? find_payload(id.get<long long>()) : nullptr;
        if (!payload || payload->at("payload_type") != "fileset_group")
            return error_reply(400, "Deployment payload " + id.dump() + " is not a fileset group.");
    }
    Json deployment = with_new_id(take_id("deployments"), body);
    deployments_.push_back(deployment);
    return {201, deployment};
}

Reply Store::create_query_group(const Json& body)
{
    if (!body.is_object() || !body.contains("name") || !is_text(body.at("name")))
        return error_reply(400, "A query group needs a text \"name\".");
    Json group = with_new_id(take_id("query_groups"), body);
    query_groups_.push_back(group);
    return {201, group};
}

Reply Store::create_query(const Json& body)
{
    if (!body.is_object() || !body.contains("name") || !is_text(body.at("name")))
        return error_reply(400, "A query needs a text \"name\".");
    // The group must exist before its queries are created, and its id must be an integer, not
    // text.
    if (!body.contains("group") || !is_id(body.at("group")) ||
        !find_by_id(query_groups_, body.at("group").get<long long>()))
        return error_reply(400, "A query needs \"group\", the id of an existing query group.");
    Json query = with_new_id(take_id("queries"), body);
    // with_new_id drops the client's own id, so it is kept under another name. A first query sent
    // with id 7 is stored with "id" 501 and "submitted_id" 7.
    if (body.contains("id"))
        query["submitted_id"] = body.at("id");
    queries_.push_back(query);
    return {201, query};
}

Reply Store::import_fileset(const FilesetImport& fileset)
{
    if (fileset.name.empty() || fileset.group.empty())
        return error_reply(400, "A fileset import needs a fileset name and a fileset group name.");
    const Json* group = nullptr;
    // Groups are matched by exact name, and the first match in table order is used. Later imports
    // with the same group name therefore land in the same group.
    for (const Json& payload : payloads_)
        if (payload.at("payload_type") == "fileset_group" && payload.at("name") == fileset.group) {
            group = &payload;
            break;
        }
    const bool group_created = group == nullptr;
    long long group_id = 0;
    if (group_created) {
        // The group takes its id before the fileset does: in an empty store the group becomes 1001
        // and the fileset 1002.
        group_id = take_id("payloads");
        payloads_.push_back(Json{{"id", group_id}, {"name", fileset.group}, {"parent_id", nullptr},
                                 {"payload_type", "fileset_group"}});
    } else {
        // The id is copied out now because the push_back below may move the rows and leave the
        // group pointer dangling.
        group_id = group->at("id").get<long long>();
    }
    const long long id = take_id("payloads");
    payloads_.push_back(Json{{"id", id}, {"name", fileset.name}, {"parent_id", group_id},
                             {"payload_type", "fileset"}, {"source_path", fileset.source_path},
                             {"kind", fileset.kind}, {"files", fileset.files}});
    return {201, Json{{"fileset_id", id}, {"fileset_name", fileset.name}, {"group_id", group_id},
                      {"group_name", fileset.group}, {"group_created", group_created}}};
}

// Only notes who asked for which host; no other table changes.
Reply Store::record_model_update(const std::string& host, const std::string& user)
{
    model_updates_.push_back(Json{{"host", host}, {"user", user}});
    return {200, Json{{"status", "started"}, {"host", host}}};
}

// Uses the seed's member names and the full rows, including the members shown_payload hides. A
// dump can thus be given back as a seed and continues with the same ids.
Json Store::dump() const
{
    Json next = Json::object();
    for (const auto& [table, id] : next_ids_)
        next[table] = id;
    return Json{{"payloads", payloads_}, {"custom_fields", custom_fields_},
                {"custom_field_saves", custom_field_saves_}, {"smart_groups", smart_groups_},
                {"deployments", deployments_}, {"query_groups", query_groups_},
                {"queries", queries_}, {"model_updates", model_updates_}, {"next_ids", next}};
}

} // namespace sim
