// Inventory queries in a query group per collection, and dashboards re-pointed at them.
#pragma once

#include "common/json.h"
#include "engine/preflight.h"
#include "engine/workspace.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace main_app {

struct RunState;

// Points every first target equal to file_id (panels and their direct sub-panels) at new_id.
void repoint_dashboard(Json& dashboard, long long file_id, long long new_id);

// A JSON integer that fits a long long, as query numbers and server identifiers are.
std::optional<long long> whole_number(const Json& value);

void query_dashboard_pass(RunState& run);
// The query groups, queries and dashboards the pass would create and write, into the run's
// record, with "new" for the identifiers the server would give; nothing is sent or written.
void plan_queries_dashboards(RunState& run);

std::vector<FileProblem> check_query_dashboard_files(const FolderListing& collection_files);

} // namespace main_app
