#include "engine/passes/member_kinds.h"

#include "engine/passes/custom_fields.h"
#include "engine/passes/filesets_profiles.h"
#include "engine/passes/queries_dashboards.h"

namespace engine {

namespace {

constexpr Created custom_field_records[] = {Created::custom_fields};
constexpr Created saved_list_records[] = {Created::custom_field_saves};
constexpr Created smart_group_records[] = {Created::smart_groups};
constexpr Created fileset_profile_records[] = {Created::fileset_group, Created::filesets, Created::profiles,
                                               Created::move, Created::deployment};
constexpr Created query_dashboard_records[] = {Created::query_group, Created::queries, Created::dashboards};

// The custom fields come first: the smart groups name them, and the later passes leave the
// server's custom-field list alone.
constexpr MemberKind kinds[] = {
    {
        .step = "the custom-field pass", .shown = "Custom fields",
        .run = custom_field_pass, .plan_lines = custom_field_plan_lines,
        .check_files = check_custom_field_files, // the smart group file too
        .marker = custom_field_pattern, .marked = "custom fields", .needs = ServerList::custom_fields,
        .records = custom_field_records,
    },
    {
        .step = "the smart-group rewrite and custom-field save", .shown = "Custom fields in smart groups",
        .run = smart_group_rewrite_pass, .plan_lines = custom_field_save_plan_lines,
        .records = saved_list_records,
    },
    {
        .step = "the smart-group creation", .shown = "Smart groups",
        .run = smart_group_creation_pass, .plan_lines = smart_group_plan_lines,
        .records = smart_group_records,
    },
    {
        .step = "the fileset, profile and deployment pass", .shown = "Filesets and profiles",
        .trace_line = "Processing Filesets and Profiles",
        .run = fileset_profile_pass, .plan_lines = fileset_profile_plan_lines,
        .check_files = check_fileset_profile_files,
        .marker = fileset_pattern, .marked = "filesets", .needs = ServerList::payloads,
        .check_collection_name = check_fileset_group_name,
        .check_once = check_deployment_template, // only a fileset group gets a deployment
        .records = fileset_profile_records,
    },
    {
        .step = "the inventory query and dashboard pass", .shown = "Queries and dashboards",
        .trace_line = "Inventory Queries",
        .run = query_dashboard_pass, .plan_lines = query_dashboard_plan_lines,
        .check_files = check_query_dashboard_files,
        .records = query_dashboard_records,
    },
};

} // namespace

std::span<const MemberKind> member_kinds()
{
    return kinds;
}

} // namespace engine
