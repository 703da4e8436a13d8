// The kinds of objects a run record keeps for each collection, each with its member name in the
// record, whether a collection holds a list of them or one at most, how the lines that end a run
// count them and what sends their writes. The record, the check of a record's form, the resume and the run's summary all
// go by this table, so a kind is added here once.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

namespace engine {

// Where in a collection an object goes. Several objects of a kind form a list; the others
// (one per collection at most) are single members.
enum class Created {
    custom_fields,      // list: names chosen, nothing sent on their own
    custom_field_saves, // list: the whole custom-field list saved, once per collection (its
                        // names are kept once for the record, see RunRecord::saved_field_names)
    smart_groups,       // list
    fileset_group,      // single: name chosen; its id comes from the first imported fileset
    filesets,           // list: Admin tool imports
    profiles,           // list
    move,               // single: filesets and profiles moved into the fileset group
    deployment,         // single
    query_group,        // single
    queries,            // list
    dashboards,         // list: files written, with the query ids they were re-pointed from and to
    // A new kind goes above this line, and its row into record_kinds below.
};

// How the summary that ends a run counts what the run created of a kind. Entries taken over from
// a stopped run are never counted.
enum class SummaryCount {
    none,            // not summed: the kind has no line of its own
    accepted_writes, // each write the server took
    entries,         // each entry: files written here, nothing sent
    // Each entry, once any write of the `counted_after` kind in the whole record was taken: one
    // save sends the whole list, so it creates the entries of every collection.
    entries_once_any_taken,
    // Each entry, in a collection where a write of the `counted_after` kind was taken: the first
    // object that goes into a group creates the group.
    entries_once_taken_here,
};

struct SummaryLine {
    std::string_view label{}; // the line's words before the count; empty for a kind not summed
    SummaryCount count = SummaryCount::none;
    std::optional<Created> counted_after{}; // the kind whose taken write makes the entries count
};

struct RecordKind {
    Created kind;
    std::string_view key; // the member name in the record's JSON form
    bool list;
    SummaryLine summary; // the summary shows the summed kinds in the table's order
};

// In the enum's order, which is also the order of a new collection's members in the record.
inline constexpr RecordKind record_kinds[] = {
    {Created::custom_fields, "custom_fields", true,
     {"Custom fields created", SummaryCount::entries_once_any_taken, Created::custom_field_saves}},
    {Created::custom_field_saves, "custom_field_saves", true, {}},
    {Created::smart_groups, "smart_groups", true, {"Smart groups created", SummaryCount::accepted_writes}},
    {Created::fileset_group, "fileset_group", false,
     {"Fileset groups created", SummaryCount::entries_once_taken_here, Created::filesets}},
    {Created::filesets, "filesets", true, {"Filesets created", SummaryCount::accepted_writes}},
    {Created::profiles, "profiles", true, {"Profiles created", SummaryCount::accepted_writes}},
    {Created::move, "move", false, {}},
    {Created::deployment, "deployment", false, {"Deployments created", SummaryCount::accepted_writes}},
    {Created::query_group, "query_group", false, {"Query groups created", SummaryCount::accepted_writes}},
    {Created::queries, "queries", true, {"Queries created", SummaryCount::accepted_writes}},
    {Created::dashboards, "dashboards", true, {"Dashboards written", SummaryCount::entries}},
};

// The rows stand in the enum's order, so a kind finds its row by its value.
constexpr bool rows_in_enum_order()
{
    for (std::size_t index = 0; index < std::size(record_kinds); ++index)
        if (static_cast<std::size_t>(record_kinds[index].kind) != index)
            return false;
    return true;
}
static_assert(rows_in_enum_order(), "every kind has one row, in the enum's order");

// A summed kind has a label and an unsummed one none; the two rules that hang on another kind
// name it, and no other rule does.
constexpr bool summary_lines_complete()
{
    for (const RecordKind& row : record_kinds) {
        const SummaryLine& line = row.summary;
        if ((line.count == SummaryCount::none) != line.label.empty())
            return false;
        const bool hangs_on_another = line.count == SummaryCount::entries_once_any_taken ||
                                      line.count == SummaryCount::entries_once_taken_here;
        if (hangs_on_another != line.counted_after.has_value())
            return false;
        if (line.counted_after && *line.counted_after == row.kind)
            return false;
    }
    return true;
}
static_assert(summary_lines_complete(), "every summed kind has a label; counted_after only where a rule needs it");

constexpr const RecordKind& record_kind(Created kind)
{
    return record_kinds[static_cast<std::size_t>(kind)];
}

// The member name of the kind in the record's JSON form.
constexpr std::string_view created_key(Created kind)
{
    return record_kind(kind).key;
}

constexpr bool is_list(Created kind)
{
    return record_kind(kind).list;
}

} // namespace engine
