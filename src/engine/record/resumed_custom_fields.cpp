#include "engine/record/resumed_custom_fields.h"

#include "common/json_members.h"
#include "engine/record/record_kinds.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace engine {

namespace {

// Every save sends the whole list, which holds every name the run chose: when the server's list
// holds them all, a save got through. A run that chose none is judged by the names it saved,
// kept once for the record (in a save of its own by records of earlier versions).
bool saved_names_on_server(const ResumedRun& resumed, const Json& save)
{
    std::set<std::string> on_server;
    for (const Json& field : resumed.server_custom_fields())
        on_server.insert(text_member(field, "field_name"));
    std::vector<std::string> names;
    for (const Json& collection : member(resumed.record(), "collections"))
        for (const Json& field : member(collection, "custom_fields"))
            names.push_back(text_member(field, "new_field_name"));
    const Json& saved = member(resumed.record(), "saved_field_names");
    if (names.empty())
        for (const Json& name : saved.is_array() ? saved : member(save, "field_names"))
            names.push_back(name.is_string() ? name.get<std::string>() : std::string());
    return std::all_of(names.begin(), names.end(),
                       [&](const std::string& name) { return !name.empty() && on_server.count(name); });
}

} // namespace

Earlier custom_field_save(const ResumedRun& resumed, std::size_t collection)
{
    Earlier earlier = Earlier::not_sent;
    for (const Json& save : resumed.entries(collection, Created::custom_field_saves)) {
        if (is_true(save, "answered"))
            return Earlier::created;
        if (is_true(save, "sent") && saved_names_on_server(resumed, save))
            earlier = Earlier::created;
    }
    return earlier;
}

bool custom_fields_saved(const ResumedRun& resumed)
{
    for (std::size_t index = 0; index < member(resumed.record(), "collections").size(); ++index)
        if (custom_field_save(resumed, index) == Earlier::created)
            return true;
    return false;
}

} // namespace engine
