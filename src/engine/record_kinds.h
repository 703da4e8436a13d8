// The kinds of objects a run record keeps for each collection, each with its member name in the
// record and whether a collection holds a list of them or one at most. The record, the check of
// a record's form and the resume all go by this table, so a kind is added here once.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

namespace main_app {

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

struct RecordKind {
    Created kind;
    std::string_view key; // the member name in the record's JSON form
    bool list;
};

// In the enum's order, which is also the order of a new collection's members in the record.
inline constexpr RecordKind record_kinds[] = {
    {Created::custom_fields, "custom_fields", true},
    {Created::custom_field_saves, "custom_field_saves", true},
    {Created::smart_groups, "smart_groups", true},
    {Created::fileset_group, "fileset_group", false},
    {Created::filesets, "filesets", true},
    {Created::profiles, "profiles", true},
    {Created::move, "move", false},
    {Created::deployment, "deployment", false},
    {Created::query_group, "query_group", false},
    {Created::queries, "queries", true},
    {Created::dashboards, "dashboards", true},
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

} // namespace main_app
