// Filesets imported into a free fileset group, profiles uploaded with fresh UUIDs, all moved
// into the group, and a deployment of the group.
#pragma once

#include "common/json.h"
#include "engine/file_problem.h"
#include "engine/workspace.h"

#include <filesystem>
#include <string>
#include <vector>

namespace main_app {

struct RunState;

std::string fileset_group_name(const Json& payload_list, const std::string& collection_name);

// {"parent_id": group ID or null, "items": [...]} in that order.
Json bulk_move_body(const Json& group_id, const Json& id_list);

void fileset_profile_pass(RunState& run);
// What the pass would import, upload, move and deploy, into the run's record; nothing is sent.
void plan_filesets_profiles(RunState& run);

std::vector<FileProblem> check_fileset_profile_files(const FolderListing& collection_files);
std::vector<FileProblem> check_deployment_template(const std::filesystem::path& template_file);

} // namespace main_app
