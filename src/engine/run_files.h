// The files every run leaves in cache/logs: "<stamp>.log" with every line the user saw and
// "<stamp>.json" with the run record, the stamp being the run's local start time. Only the
// newest runs are kept.
#pragma once

#include <QDateTime>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <tuple>
#include <string>

namespace main_app {

inline constexpr std::size_t kept_runs = 50;

struct RunFiles {
    std::filesystem::path log;
    std::filesystem::path report;
};

// "2026-12-15_11-08-07": the local time of the run's start, as file names take it.
std::string file_stamp(const QDateTime& local_time);
// "2026-12-15T11:08:07+01:00": local time with its offset from UTC, for the record.
std::string record_time(const QDateTime& local_time);

// A record time as a person reads it in a log line: "2026-12-15 11:08:07".
std::string shown_time(const std::string& record_time);

// Claims "<stamp>.log" in folder (creating the folder), or "<stamp>_2.log", "<stamp>_3.log"...
// when a run of the same second has it, so two runs never write the same files. The claim is
// made by creating the file exclusively, which holds between processes too.
RunFiles reserve_run_files(const std::filesystem::path& folder, const std::string& stamp);

// Newest last: by time, then by the number of the run within its second.
using RunOrder = std::tuple<std::string, long long>;
// The order of a run's file by its name ("2026-12-15_11-08-07_3.json"); nothing for a file of
// another name.
std::optional<RunOrder> run_order(const std::filesystem::path& file);

// Removes the log, report and journal files of all but the newest `keep` runs; other files are left.
void prune_run_files(const std::filesystem::path& folder, std::size_t keep = kept_runs);

} // namespace main_app
