/*
 * Holds the constant table of the pack check's rules and answers lookups in it. A rule's numeric
 * value is its index in the table, so a lookup is a plain array access and the table and the
 * enumeration have to change together.
 */
#include "engine/run/pack_check_rules.h"

namespace engine {

namespace {

// A row's position is what finds it: the lookup never compares the row's own rule field. For
// example, smart_group_file is the fifth enumerator, value 4, and must be the fifth row; a row
// inserted here alone would shift every later rule to its neighbour's id and severity. A new rule
// therefore goes at the same place in both lists.
constexpr RuleRow rows[] = {
    {Rule::pack_not_extracted, "pack-not-extracted", Severity::error,
     "the pack is not a readable ZIP archive, is empty, or its members cannot be extracted"},
    {Rule::no_collection_folder, "no-collection-folder", Severity::error,
     "the first member names no collection folder"},
    {Rule::member_unreadable, "member-unreadable", Severity::error,
     "a file the run reads is not a regular file, cannot be read or passes the size limit"},
    {Rule::custom_field_file, "custom-field-file", Severity::error,
     "a custom-field file is not what the custom-field pass reads"},
    {Rule::smart_group_file, "smart-group-file", Severity::error, "the smart-group file is not a JSON object"},
    {Rule::profile_file, "profile-file", Severity::error,
     "a profile is not a property list the UUID refresh can read"},
    {Rule::signed_profile, "signed-profile", Severity::error, "a profile is signed"},
    {Rule::query_file, "query-file", Severity::error, "an inventory query is not what the query pass reads"},
    {Rule::dashboard_file, "dashboard-file", Severity::error, "the dashboard is not a JSON object"},
    {Rule::collection_name, "collection-name", Severity::error,
     "the collection folder's name cannot be used for what the pack holds"},
    {Rule::macosx_first_member, "macosx-first-member", Severity::warning,
     "the first member lies under \"__MACOSX/\""},
    {Rule::several_top_folders, "several-top-folders", Severity::warning,
     "members lie outside the collection folder"},
    {Rule::kind_differs_by_host, "kind-differs-by-host", Severity::warning,
     "a member is of one kind on macOS and of another on Windows"},
    {Rule::several_smart_groups, "several-smart-groups", Severity::warning,
     "more than one smart-group file"},
    {Rule::windows_renames_member, "windows-renames-member", Severity::warning,
     "a member's name is changed when extracted on Windows"},
    {Rule::field_name_repeated, "field-name-repeated", Severity::warning,
     "custom-field files of the pack define the same internal name"},
    {Rule::smart_group_names_no_field, "smart-group-names-no-field", Severity::warning,
     "the smart group names none of the pack's custom fields"},
    {Rule::profile_uuid_unused, "profile-uuid-unused", Severity::warning,
     "a profile's identifiers do not hold its PayloadUUID"},
    {Rule::dashboard_names_no_query, "dashboard-names-no-query", Severity::warning,
     "the dashboard refers to no inventory query of the pack"},
    {Rule::near_size_limit, "near-size-limit", Severity::warning, "a file is larger than half of its limit"},
};

} // namespace

std::span<const RuleRow> check_rules()
{
    // The array converts to a span over itself. It has static storage, so the span and the string
    // views in its rows stay valid for the whole program.
    return rows;
}

// The reference points into the static table, so callers may hold on to it. The index is not
// checked: the argument has to be one of the enumerators.
const RuleRow& rule_row(Rule rule)
{
    // The rows stand in the enumeration's order.
    return rows[static_cast<std::size_t>(rule)];
}

std::string_view severity_text(Severity severity)
{
    // Both the text line and the JSON output print these words, so changing one changes what
    // scripts read.
    return severity == Severity::error ? "error" : "warning";
}

} // namespace engine
