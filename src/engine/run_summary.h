// The lines that end every run: what it created on the server, kind by kind, the objects that
// may now be there twice, and the file that holds its record. The counts are read from the run
// record, the one account of what the server accepted.
#pragma once

#include "engine/run_record.h"

#include <string>
#include <vector>

namespace main_app {

// What the record shows this run created; objects taken over from a stopped run are not counted.
struct CreatedCounts {
    std::size_t custom_fields = 0;
    std::size_t smart_groups = 0;
    std::size_t fileset_groups = 0;
    std::size_t filesets = 0;
    std::size_t profiles = 0;
    std::size_t deployments = 0;
    std::size_t query_groups = 0;
    std::size_t queries = 0;
    std::size_t dashboards = 0; // files written in cache/dashboards
};

CreatedCounts created_counts(const RunRecord& record);

// may_exist_twice: the objects, as the log names them, whose write may have been carried out
// twice. record_file: empty when the record was kept nowhere.
std::vector<std::string> run_summary_lines(const RunRecord& record, const std::vector<std::string>& may_exist_twice,
                                           const std::string& record_file);

} // namespace main_app
