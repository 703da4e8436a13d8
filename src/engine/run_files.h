// The files every run leaves in cache/logs: "<stamp>.log" with every line the user saw and
// "<stamp>.json" with the run record, the stamp being the run's local start time. Only the
// newest runs are kept.
#pragma once

#include <QDateTime>

#include <cstddef>
#include <filesystem>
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

// Claims "<stamp>.log" in folder (creating the folder), or "<stamp>_2.log", "<stamp>_3.log"...
// when a run of the same second has it, so two runs never write the same files. The claim is
// made by creating the file exclusively, which holds between processes too.
RunFiles reserve_run_files(const std::filesystem::path& folder, const std::string& stamp);

// Removes the log and report files of all but the newest `keep` runs; other files are left.
void prune_run_files(const std::filesystem::path& folder, std::size_t keep = kept_runs);

} // namespace main_app
