/*
 * Previews a run in two stages that meet in the run's record. First the custom-field pass runs
 * with its log lines muted, then the three planning functions work on the same run state. Later
 * the record is turned into text, collection by collection: the custom fields, then the other
 * objects, then whatever a resumed run takes over. The text stage only reads, so it shows what the
 * record holds when it is called, and missing members drop out because every lookup falls back to
 * a null value.
 */
#include "engine/plan.h"

#include "engine/custom_fields.h"
#include "engine/filesets_profiles.h"
#include "engine/queries_dashboards.h"
#include "engine/run_record.h"
#include "engine/run_state.h"
#include "engine/text_forms.h"

namespace main_app {

namespace {

// The custom-field naming pass's own lines speak of fields "created"; in a plan only its choice
// of names counts.
class SilentSink : public LogSink {
public:
    void append_line(const std::string&) override {}
};

// Returns a reference into the entry, so the result is valid only as long as the record it came
// from. Lookups can be chained without checks: a missing key, or an entry that is not an object,
// gives null, and a range-for over null runs zero times.
const Json& member(const Json& entry, const char* key)
{
    // Static, because the reference to it outlives the call.
    static const Json none;
    return entry.is_object() && entry.contains(key) ? entry[key] : none;
}

// A name or identifier as the plan shows it: text in double quotes, "None" for a missing one.
std::string shown(const Json& value)
{
    if (value.is_string())
        return "\"" + value.get<std::string>() + "\"";
    return log_value_text(value);
}

// The unquoted counterpart of shown, for files, counts and identifiers. A string is taken out
// directly so that it appears without quotes; other values go through log_value_text.
std::string text(const Json& value)
{
    return value.is_string() ? value.get<std::string>() : log_value_text(value);
}

void custom_field_lines(std::vector<std::string>& lines, const Json& collection)
{
    for (const Json& field : member(collection, "custom_fields")) {
        std::string line = "    Custom field " + shown(member(field, "new_field_name")) + ", display name " +
                           shown(member(field, "new_display_name")) + ", from " + text(member(field, "file"));
        // The suffix appears only when the chosen name differs from the pack's. With both names
        // missing, null equals null and nothing is added.
        if (member(field, "new_field_name") != member(field, "field_name"))
            line += " (" + shown(member(field, "field_name")) + " is taken)";
        lines.push_back(line);
    }
    for (const Json& save : member(collection, "custom_field_saves"))
        lines.push_back("    Custom-field list saved: " + text(member(save, "field_count")) + " fields");
}

// Kinds held as lists give one line per entry, while kinds held as a single object are tested with
// is_object, since a missing one reads as null and must give no line.
void object_lines(std::vector<std::string>& lines, const Json& collection)
{
    for (const Json& group : member(collection, "smart_groups"))
        lines.push_back("    Smart group " + shown(member(group, "name")) + " from " + text(member(group, "file")));
    if (const Json& group = member(collection, "fileset_group"); group.is_object())
        lines.push_back("    Fileset group " + shown(member(group, "name")));
    for (const Json& fileset : member(collection, "filesets"))
        lines.push_back("    Fileset " + text(member(fileset, "file")));
    for (const Json& profile : member(collection, "profiles"))
        lines.push_back("    Profile " + text(member(profile, "file")));
    // A missing parent_id reads as null too, so it is worded the same as an explicit null.
    if (const Json& move = member(collection, "move"); move.is_object())
        lines.push_back("    Move of " + std::to_string(member(move, "items").size()) + " filesets and profiles " +
                        (member(move, "parent_id").is_null() ? "out of any fileset group" : "into the fileset group"));
    if (const Json& deployment = member(collection, "deployment"); deployment.is_object())
        lines.push_back("    Deployment " + shown(member(deployment, "name")) + " of the fileset group");
    if (const Json& group = member(collection, "query_group"); group.is_object())
        lines.push_back("    Query group " + shown(member(group, "name")));
    for (const Json& query : member(collection, "queries"))
        lines.push_back("    Inventory query " + shown(member(query, "name")) + " from " + text(member(query, "file")) +
                        " (ID in the pack: " + text(member(query, "file_id")) + ")");
    for (const Json& dashboard : member(collection, "dashboards")) {
        lines.push_back("    Dashboard " + text(member(dashboard, "file")) + " written to " +
                        text(member(dashboard, "output")) + ", its queries pointing to:");
        for (const Json& pair : member(dashboard, "queries"))
            lines.push_back("        ID " + text(member(pair, "file_id")) + " -> " + text(member(pair, "id")));
    }
}

// What a resumed run takes over from the stopped one, after what it would create.
void taken_over_lines(std::vector<std::string>& lines, const Json& collection, const Json& started)
{
    const Json& resumed = member(collection, "resumed");
    // The lines are collected apart so that the heading is written only when there is something
    // under it.
    std::vector<std::string> earlier;
    custom_field_lines(earlier, resumed);
    object_lines(earlier, resumed);
    if (earlier.empty())
        return;
    lines.push_back("    Already created by the run of " + text(started) + ", not created again:");
    // The four extra spaces put these lines one level below the heading: a smart group line
    // indented by 4 ends up indented by 8.
    for (const std::string& line : earlier)
        lines.push_back("    " + line);
}

} // namespace

void plan_passes(RunState& run)
{
    {
        SilentSink silent;
        // Puts the sink back from its destructor, so the run gets its own log again even if the
        // pass throws. It must be declared after silent: locals are destroyed in reverse order, so
        // log_view stops pointing at silent before silent is gone.
        struct Restore {
            RunState& run;
            LogSink* sink;
            ~Restore() { run.log_view = sink; }
        } restore{run, run.log_view};
        run.log_view = &silent;
        custom_field_pass(run);
    }

    // These run outside the block above, so anything they log reaches the run's own sink.
    plan_smart_groups(run);
    plan_filesets_profiles(run);
    plan_queries_dashboards(run);
}

std::vector<std::string> plan_lines(const RunRecord& plan)
{
    const Json& record = plan.json();
    // This picks the wording of the heading only; the lines about earlier objects depend on each
    // collection's own "resumed" member.
    const bool resumed = member(record, "resumed_from").is_object();
    std::vector<std::string> lines{"\nPlan for the server " + text(member(record, "server")) +
                                   (resumed ? ": resuming the stopped run, a run of the staged packs would still create"
                                            : ": a run of the staged packs would create")};
    for (const Json& collection : member(record, "collections")) {
        lines.push_back("\nCollection " + shown(member(collection, "name")) + " from " + text(member(collection, "pack")));
        // Taken after the collection's heading, so an unchanged size means that no object line
        // followed it. For the first collection the size is 2 here, and still 2 below if it would
        // create nothing.
        const std::size_t before = lines.size();
        custom_field_lines(lines, collection);
        object_lines(lines, collection);
        if (lines.size() == before)
            lines.push_back("    nothing");
        // Comes after the test for "nothing", so a collection whose objects were all created
        // earlier shows "nothing" followed by the list of those objects.
        taken_over_lines(lines, collection, member(member(record, "resumed_from"), "started"));
    }
    lines.push_back("\nPlan only: no write request was sent to the server, no fileset was imported and no model "
                    "update was started.");
    return lines;
}

} // namespace main_app
