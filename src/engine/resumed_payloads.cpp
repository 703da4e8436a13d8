#include "engine/resumed_payloads.h"

#include "common/ascii_case.h"
#include "common/json_members.h"
#include "engine/record_kinds.h"

#include <algorithm>
#include <set>
#include <string>

namespace main_app {

namespace {

// Identifiers come as numbers from the server and as text from the Admin tool.
std::string id_text(const Json& id)
{
    if (id.is_string())
        return id.get<std::string>();
    if (id.is_number_integer())
        return id.dump();
    return {};
}

// What the server's list says of a write sent without an answer: the object it created is the
// one matching payload the record does not know yet. None means it was not carried out; two or
// more, that the list cannot say which.
struct NewPayload {
    Earlier earlier;
    const Json* payload = nullptr;
};

template <typename Matches>
NewPayload only_new_payload(const Json& payloads, const std::set<std::string>& known, Matches matches)
{
    const Json* found = nullptr;
    for (const Json& payload : payloads) {
        if (!matches(payload) || known.count(id_text(member(payload, "id"))))
            continue;
        if (found)
            return {Earlier::unknown};
        found = &payload;
    }
    return found ? NewPayload{Earlier::created, found} : NewPayload{Earlier::not_sent};
}

// A server whose list leaves out the UUIDs still names its profiles by their file names. The
// profile is the one so named that was not there when it was sent and that no other upload of
// the stopped run got; a record without the names seen then, or two such profiles, cannot say.
Earlier profile_by_name(const ResumedRun& resumed, const std::string& file, Json& entry)
{
    const Json& named_before = member(entry, "named_alike_before");
    if (!named_before.is_array())
        return Earlier::unknown;
    std::set<std::string> known;
    for (const Json& id : named_before)
        known.insert(id_text(id));
    for (const Json& other : member(resumed.record(), "collections"))
        for (const Json& profile : member(other, "profiles"))
            if (const std::string id = id_text(member(profile, "id")); !id.empty())
                known.insert(id);
    const NewPayload named_alike = only_new_payload(resumed.server_payloads(), known, [&](const Json& payload) {
        return text_member(payload, "payload_type") == "profile" && text_member(payload, "name") == file;
    });
    if (named_alike.payload)
        entry["id"] = member(*named_alike.payload, "id");
    return named_alike.earlier;
}

} // namespace

Json payload_list_before(const ResumedRun& resumed, const Json& payload_list)
{
    if (!member(payload_list, "results").is_array())
        return payload_list;
    std::set<std::string> created_ids;
    std::set<std::string> group_names;
    for (const Json& collection : member(resumed.record(), "collections")) {
        for (const char* key : {"filesets", "profiles"})
            for (const Json& entry : member(collection, key))
                if (const std::string id = id_text(member(entry, "id")); !id.empty())
                    created_ids.insert(id);
        const Json& group = member(collection, "fileset_group");
        if (const std::string id = id_text(member(group, "id")); !id.empty())
            created_ids.insert(id);
        // The first import creates the group; a run stopped inside it never learnt its id.
        if (!member(collection, "filesets").empty())
            group_names.insert(text_member(group, "name"));
    }
    Json before = payload_list;
    Json& results = before["results"];
    results.erase(std::remove_if(results.begin(), results.end(),
                                 [&](const Json& payload) {
                                     return created_ids.count(id_text(member(payload, "id"))) ||
                                            (text_member(payload, "payload_type") == "fileset_group" &&
                                             group_names.count(text_member(payload, "name")));
                                 }),
                  results.end());
    return before;
}

Earlier earlier_profile(const ResumedRun& resumed, std::size_t collection, const std::string& file, Json& entry)
{
    entry = resumed.entry_for_file(collection, Created::profiles, file);
    const Earlier earlier = ResumedRun::write(entry);
    const std::string uuid = text_member(entry, "payload_uuid");
    if (earlier != Earlier::unknown || uuid.empty())
        return earlier;
    bool listed = false;
    for (const Json& payload : resumed.server_payloads()) {
        if (text_member(payload, "payload_type") != "profile" || !member(payload, "payload_uuid").is_string())
            continue;
        listed = true;
        if (lower_ascii(text_member(payload, "payload_uuid")) == lower_ascii(uuid)) {
            entry["id"] = member(payload, "id");
            return Earlier::created;
        }
    }
    if (listed)
        return Earlier::not_sent;
    return profile_by_name(resumed, file, entry);
}

Earlier earlier_fileset(const ResumedRun& resumed, std::size_t collection, const std::string& file, Json& entry)
{
    entry = resumed.entry_for_file(collection, Created::filesets, file);
    const Earlier earlier = ResumedRun::write(entry);
    if (earlier != Earlier::unknown)
        return earlier;
    const std::string group_name = text_member(resumed.entries(collection, Created::fileset_group), "name");
    std::string group_id;
    for (const Json& payload : resumed.server_payloads())
        if (text_member(payload, "payload_type") == "fileset_group" && text_member(payload, "name") == group_name)
            group_id = id_text(member(payload, "id"));
    // The import creates the group first: without it, nothing was imported.
    if (group_id.empty())
        return Earlier::not_sent;
    std::set<std::string> known;
    for (const Json& fileset : resumed.entries(collection, Created::filesets))
        known.insert(id_text(member(fileset, "id")));
    const NewPayload in_group = only_new_payload(resumed.server_payloads(), known, [&](const Json& payload) {
        return text_member(payload, "payload_type") == "fileset" && id_text(member(payload, "parent_id")) == group_id;
    });
    if (in_group.payload)
        entry["id"] = id_text(member(*in_group.payload, "id"));
    return in_group.earlier;
}

} // namespace main_app
