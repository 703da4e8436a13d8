#include "engine/run_summary.h"

#include "common/json.h"

#include <string_view>

namespace main_app {

namespace {

bool is_true(const Json& entry, std::string_view key)
{
    if (!entry.is_object())
        return false;
    const auto value = entry.find(key);
    return value != entry.end() && value->is_boolean() && value->get<bool>();
}

// A write the server took: its answer came back, and it was not a refusal.
bool accepted(const Json& entry)
{
    return is_true(entry, "sent") && is_true(entry, "answered") && !entry.contains("refused_status");
}

const Json& kind_member(const Json& collection, Created kind)
{
    static const Json none;
    if (!collection.is_object())
        return none;
    const auto found = collection.find(created_key(kind));
    return found == collection.end() ? none : *found;
}

// A single object gives 0 or 1 and a list gives one for each accepted item, so a list of three
// with one refused gives 2. Any other value gives 0.
std::size_t accepted_entries(const Json& collection, Created kind)
{
    const Json& member = kind_member(collection, kind);
    if (member.is_object())
        return accepted(member) ? 1 : 0;
    std::size_t count = 0;
    if (member.is_array())
        for (const Json& entry : member)
            count += accepted(entry) ? 1 : 0;
    return count;
}

std::size_t entries(const Json& collection, Created kind)
{
    const Json& member = kind_member(collection, kind);
    return member.is_array() ? member.size() : 0;
}

std::string count_line(std::string_view what, std::size_t count)
{
    return "    " + std::string(what) + ": " + std::to_string(count);
}

} // namespace

CreatedCounts created_counts(const RunRecord& record)
{
    CreatedCounts counts;
    std::size_t chosen_fields = 0;
    bool list_saved = false;
    record.visit_collections([&](const Json& collection) {
        chosen_fields += entries(collection, Created::custom_fields);
        list_saved = list_saved || accepted_entries(collection, Created::custom_field_saves) > 0;
        counts.smart_groups += accepted_entries(collection, Created::smart_groups);
        const std::size_t filesets = accepted_entries(collection, Created::filesets);
        counts.filesets += filesets;
        // The first fileset imported creates the group.
        if (filesets > 0 && kind_member(collection, Created::fileset_group).is_object())
            ++counts.fileset_groups;
        counts.profiles += accepted_entries(collection, Created::profiles);
        counts.deployments += accepted_entries(collection, Created::deployment);
        counts.query_groups += accepted_entries(collection, Created::query_group);
        counts.queries += accepted_entries(collection, Created::queries);
        counts.dashboards += entries(collection, Created::dashboards);
    });
    // Every save sends the whole list of chosen names: one save taken creates them all.
    if (list_saved)
        counts.custom_fields = chosen_fields;
    return counts;
}

std::vector<std::string> run_summary_lines(const RunRecord& record, const std::vector<std::string>& may_exist_twice,
                                           const std::string& record_file)
{
    const CreatedCounts counts = created_counts(record);
    std::vector<std::string> lines = {
        "\nSummary of this run:",
        count_line("Custom fields created", counts.custom_fields),
        count_line("Smart groups created", counts.smart_groups),
        count_line("Fileset groups created", counts.fileset_groups),
        count_line("Filesets created", counts.filesets),
        count_line("Profiles created", counts.profiles),
        count_line("Deployments created", counts.deployments),
        count_line("Query groups created", counts.query_groups),
        count_line("Queries created", counts.queries),
        count_line("Dashboards written", counts.dashboards),
    };
    std::string twice = "    May exist twice on the server: ";
    if (may_exist_twice.empty())
        twice += "none";
    for (std::size_t at = 0; at < may_exist_twice.size(); ++at)
        twice += (at ? ", " : "") + may_exist_twice[at];
    lines.push_back(twice);
    lines.push_back("    Record of this run: " + (record_file.empty() ? std::string("not kept") : record_file));
    return lines;
}

} // namespace main_app
