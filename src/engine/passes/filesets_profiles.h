// Filesets imported into a free fileset group, profiles uploaded with fresh UUIDs, all moved
// into the group, and a deployment of the group.
#pragma once

#include "common/json.h"
#include "engine/base/file_problem.h"
#include "engine/base/workspace.h"
#include "engine/passes/custom_field_names.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct RunState;

inline constexpr std::string_view fileset_pattern = "*.fileset";
inline constexpr std::string_view profile_pattern = "*.mobileconfig";

std::string fileset_group_name(const Json& payload_list, const std::string& collection_name);
// The same with the payloads' names already gathered.
std::string fileset_group_name(const TakenNames& payload_names, const std::string& collection_name);

// {"parent_id": group ID or null, "items": [...]} in that order.
Json bulk_move_body(const Json& group_id, const Json& id_list);

void fileset_profile_pass(RunState& run);

// The lines that show a collection's fileset group, filesets, profiles, move and deployment in
// the record (a plan's, or those taken over).
void fileset_profile_plan_lines(const Json& collection, std::vector<std::string>& lines);

std::vector<FileProblem> check_fileset_profile_files(const FolderListing& collection_files);
// For a collection with filesets: the fileset group is named after the collection and handed to
// the Admin tool as the value of an option, where a leading "-" would be read as another option.
std::vector<FileProblem> check_fileset_group_name(const std::string& collection);
std::vector<FileProblem> check_deployment_template(const std::filesystem::path& template_file);
// The workspace's deployment template, which every fileset group's deployment reads.
std::vector<FileProblem> check_deployment_template();

} // namespace engine
