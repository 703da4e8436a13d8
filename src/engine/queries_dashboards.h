// Inventory queries in a query group per collection, and dashboards re-pointed at them.
#pragma once

#include "common/json.h"
#include "engine/preflight.h"

#include <filesystem>
#include <string>
#include <vector>

namespace main_app {

struct RunState;

// Points every first target equal to file_id (panels and their direct sub-panels) at new_id.
void repoint_dashboard(Json& dashboard, long long file_id, long long new_id);

void query_dashboard_pass(RunState& run);

std::vector<FileProblem> check_query_dashboard_files(const std::filesystem::path& collection_folder);

} // namespace main_app
