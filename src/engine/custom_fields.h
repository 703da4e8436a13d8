// Custom fields under free names, smart groups rewritten to those names, and smart groups.
#pragma once

#include "engine/file_problem.h"
#include "engine/workspace.h"

#include <vector>

namespace main_app {

struct RunState;

void custom_field_pass(RunState& run);
void smart_group_rewrite_pass(RunState& run);
void smart_group_creation_pass(RunState& run);
// What the smart-group rewrite and creation passes would send, into the run's record; nothing is
// sent or rewritten. The names chosen by the custom-field naming pass (which sends nothing itself)
// must already be in the record.
void plan_smart_groups(RunState& run);

std::vector<FileProblem> check_custom_field_files(const FolderListing& collection_files);

} // namespace main_app
