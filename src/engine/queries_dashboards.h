// Inventory queries in a query group per collection, and dashboards re-pointed at them.
#pragma once

#include "engine/file_problem.h"
#include "engine/workspace.h"

#include <vector>

namespace main_app {

struct RunState;

void query_dashboard_pass(RunState& run);
// The query groups, queries and dashboards the pass would create and write, into the run's
// record, with "new" for the identifiers the server would give; nothing is sent or written.
void plan_queries_dashboards(RunState& run);

std::vector<FileProblem> check_query_dashboard_files(const FolderListing& collection_files);

} // namespace main_app
