// The lines that end every run: what it created on the server, kind by kind, the objects that
// may now be there twice, and the file that holds its record. The counts are read from the run
// record, the one account of what the server accepted; which kinds have a line, its words and how
// it counts come from the kinds' table (record_kinds.h).
#pragma once

#include "engine/record/run_record.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace engine {

// What the record shows this run created, a count per kind; objects taken over from a stopped
// run are not counted. Kinds the summary does not sum count 0.
class CreatedCounts {
public:
    std::size_t operator[](Created kind) const { return counts_[static_cast<std::size_t>(kind)]; }
    std::size_t& operator[](Created kind) { return counts_[static_cast<std::size_t>(kind)]; }

private:
    std::array<std::size_t, std::size(record_kinds)> counts_{};
};

CreatedCounts created_counts(const RunRecord& record);

// may_exist_twice: the objects, as the log names them, whose write may have been carried out
// twice. record_file: empty when the record was kept nowhere.
std::vector<std::string> run_summary_lines(const RunRecord& record, const std::vector<std::string>& may_exist_twice,
                                           const std::string& record_file);

// How a run ended, in a line for the window's status: "Completed: 52 objects created, 3 dashboards
// written, log C:\...\2027-01-04_10-00-00.log". log_file: empty when none was kept.
std::string end_summary(const RunRecord& record, const std::filesystem::path& log_file);

} // namespace engine
