// Inventory queries in a query group per collection, and dashboards re-pointed at them.
#pragma once

#include "common/json.h"
#include "engine/base/file_problem.h"
#include "engine/base/workspace.h"

#include <optional>
#include <string>
#include <vector>

#include <string_view>

namespace engine {

struct RunState;

inline constexpr std::string_view query_pattern = "IQ_*";
inline constexpr std::string_view dashboard_pattern = "DR_*";

// The number by which a dashboard's panels refer to the query, as the file gives it.
std::optional<long long> query_file_id(const Json& query);

void query_dashboard_pass(RunState& run);

// The lines that show a collection's query group, queries and dashboards in the record (a
// plan's, or those taken over).
void query_dashboard_plan_lines(const Json& collection, std::vector<std::string>& lines);

std::vector<FileProblem> check_query_dashboard_files(const FolderListing& collection_files);

} // namespace engine
