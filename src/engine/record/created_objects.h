// The objects on the server that a run's record shows it created, by name as the log names them,
// and those of them that a later run over the same packs, not taking over from it, created again.
// Which writes create an object, and when a fileset group and the custom fields count as created,
// come from the kinds' table (record_kinds.h), as for the summary that ends a run.
#pragma once

#include "common/json.h"
#include "engine/record/record_kinds.h"
#include "engine/record/run_record.h"

#include <cstddef>
#include <string>
#include <vector>

namespace engine {

struct CreatedObject {
    std::size_t collection; // its place in the run, from 0
    Created kind;
    std::string file;  // the pack file it came from; empty for a kind of one per collection
    std::string field; // for a custom field: its name as the pack gave it
    std::string shown; // as the log names it: the smart group "Low Battery"
};

// What the server took from the run of this record, objects taken over from a run before it
// included (a record as ResumedRun reads it): every write answered and not refused. Local files
// (dashboards) and writes that create nothing of their own (the save of the custom-field list,
// the move) are not objects.
std::vector<CreatedObject> created_objects(const Json& record);

// Of earlier, what the run of now sent again, in the same collection from the same pack file:
// each as the log names it. A write sent without an answer counts, as it may have been carried
// out; one the server refused does not.
std::vector<std::string> created_again(const std::vector<CreatedObject>& earlier, const RunRecord& now);

// "1 object", "7 objects".
std::string object_count_text(std::size_t count);

} // namespace engine
