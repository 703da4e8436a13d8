// Custom fields under free names, smart groups rewritten to those names, and smart groups.
#pragma once

#include "common/json.h"
#include "engine/base/file_problem.h"
#include "engine/base/workspace.h"

#include <string>
#include <vector>

#include <string_view>

namespace engine {

struct RunState;

inline constexpr std::string_view custom_field_pattern = "*.customfields";
// Only the first smart group file of a collection is used.
inline constexpr std::string_view smart_group_pattern = "SG*.json";

void custom_field_pass(RunState& run);
void smart_group_rewrite_pass(RunState& run);
void smart_group_creation_pass(RunState& run);

// The lines that show a collection's entries of the record (a plan's, or those taken over): the
// custom fields with their chosen names, the saves of the list, the smart groups.
void custom_field_plan_lines(const Json& collection, std::vector<std::string>& lines);
void custom_field_save_plan_lines(const Json& collection, std::vector<std::string>& lines);
void smart_group_plan_lines(const Json& collection, std::vector<std::string>& lines);

std::vector<FileProblem> check_custom_field_files(const FolderListing& collection_files);

} // namespace engine
