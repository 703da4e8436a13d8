#include "engine/record/resumed_payloads.h"

#include "common/json_members.h"
#include "engine/base/whole_number.h"
#include "engine/record/record_kinds.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace engine {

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

// Every payload id the stopped run got an answer for, in every collection.
std::set<std::string> ids_in_record(const ResumedRun& resumed)
{
    std::set<std::string> ids;
    for (const Json& collection : member(resumed.record(), "collections")) {
        for (const char* key : {"filesets", "profiles"})
            for (const Json& entry : member(collection, key))
                if (const std::string id = id_text(member(entry, "id")); !id.empty())
                    ids.insert(id);
        if (const std::string id = id_text(member(member(collection, "fileset_group"), "id")); !id.empty())
            ids.insert(id);
    }
    return ids;
}

// The payloads of this name; the list gives nothing else that says what a payload is.
std::vector<const Json*> payloads_named(const Json& payloads, const std::string& name)
{
    std::vector<const Json*> named;
    for (const Json& payload : payloads)
        if (text_member(payload, "name") == name)
            named.push_back(&payload);
    return named;
}

} // namespace

Json payload_list_before(const ResumedRun& resumed, const Json& payload_list)
{
    if (!member(payload_list, "results").is_array())
        return payload_list;
    std::set<std::string> created_ids = ids_in_record(resumed);
    std::set<std::string> group_names;
    for (const Json& collection : member(resumed.record(), "collections"))
        // The first import creates the group, under a name no payload had; a run stopped inside
        // that import never learnt its id.
        if (!member(collection, "filesets").empty())
            group_names.insert(text_member(member(collection, "fileset_group"), "name"));
    for (const Json& payload : member(payload_list, "results"))
        if (group_names.count(text_member(payload, "name")))
            created_ids.insert(id_text(member(payload, "id")));
    Json before = payload_list;
    Json& results = before["results"];
    results.erase(std::remove_if(results.begin(), results.end(),
                                 [&](const Json& payload) {
                                     return created_ids.count(id_text(member(payload, "id"))) ||
                                            created_ids.count(id_text(member(payload, "parent_id")));
                                 }),
                  results.end());
    return before;
}

Earlier earlier_profile(const ResumedRun& resumed, std::size_t collection, const std::string& file, Json& entry)
{
    entry = resumed.entry_for_file(collection, Created::profiles, file);
    const Earlier earlier = ResumedRun::write(entry);
    if (earlier != Earlier::unknown)
        return earlier;
    const Json& named_before = member(entry, "named_alike_before");
    if (!named_before.is_array())
        return Earlier::unknown;
    std::set<std::string> known = ids_in_record(resumed);
    for (const Json& id : named_before)
        known.insert(id_text(id));
    const NewPayload named_alike = only_new_payload(resumed.server_payloads(), known, [&](const Json& payload) {
        return text_member(payload, "name") == file;
    });
    // No new payload of its file's name proves nothing: the server may have named it otherwise.
    // One whose id is no whole number could not be moved: the profile is sent again instead.
    if (named_alike.earlier != Earlier::created || !server_identifier(member(*named_alike.payload, "id")))
        return Earlier::unknown;
    entry["id"] = member(*named_alike.payload, "id");
    return Earlier::created;
}

Earlier earlier_fileset(const ResumedRun& resumed, std::size_t collection, const std::string& file, Json& entry)
{
    entry = resumed.entry_for_file(collection, Created::filesets, file);
    const Earlier earlier = ResumedRun::write(entry);
    if (earlier != Earlier::unknown)
        return earlier;
    const std::string group_name = text_member(resumed.entries(collection, Created::fileset_group), "name");
    const std::vector<const Json*> groups = payloads_named(resumed.server_payloads(), group_name);
    // The import creates the group first: without it, nothing was imported.
    if (groups.empty())
        return Earlier::not_sent;
    if (groups.size() > 1)
        return Earlier::unknown;
    const std::string group_id = id_text(member(*groups.front(), "id"));
    if (group_id.empty())
        return Earlier::unknown;
    std::set<std::string> known;
    for (const Json& fileset : resumed.entries(collection, Created::filesets))
        known.insert(id_text(member(fileset, "id")));
    const NewPayload in_group = only_new_payload(resumed.server_payloads(), known, [&](const Json& payload) {
        return id_text(member(payload, "parent_id")) == group_id;
    });
    if (in_group.payload)
        entry["id"] = id_text(member(*in_group.payload, "id"));
    return in_group.earlier;
}

} // namespace engine
