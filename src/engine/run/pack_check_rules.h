// The rules of the pack check, one row each: the stable identifier a pack author's CI keys on,
// whether a run would refuse the pack (error) or go on other than the author meant (warning),
// and what the rule is about. The check's findings and the rules in docs/pack-format.md go by
// these rows.
#pragma once

#include <span>
#include <string_view>

namespace engine {

enum class Severity { error, warning };

enum class Rule {
    // Errors: a run would refuse the pack or stop on it.
    pack_not_extracted,
    no_collection_folder,
    member_unreadable,
    custom_field_file,
    smart_group_file,
    profile_file,
    signed_profile,
    query_file,
    dashboard_file,
    collection_name,
    // Warnings: a run would go on, but not as the author meant.
    macosx_first_member,
    several_top_folders,
    kind_differs_by_host,
    several_smart_groups,
    windows_renames_member,
    field_name_repeated,
    smart_group_names_no_field,
    profile_uuid_unused,
    dashboard_names_no_query,
    near_size_limit,
};

struct RuleRow {
    Rule rule;
    std::string_view id; // never changes once published
    Severity severity;
    std::string_view about;
};

// Every rule, errors first, in the order above.
std::span<const RuleRow> check_rules();

const RuleRow& rule_row(Rule rule);

std::string_view severity_text(Severity severity); // "error", "warning"

} // namespace engine
