// The files every run leaves in cache/logs: "<stamp>.log" with every line the user saw and
// "<stamp>.json" with the run record, the stamp being the run's local start time. Only the
// newest runs, by the time they started, are kept.
#pragma once

#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <tuple>
#include <string>

namespace engine {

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

// The order of a run's file by its name alone ("2026-12-15_11-08-07_3.json"): the local time,
// then the number of the run within its second; nothing for a file of another name.
using RunOrder = std::tuple<std::string, long long>;
std::optional<RunOrder> run_order(const std::filesystem::path& file);

// Where a run stands among the others, newest last: by its start in UTC as its record or journal
// says, a run whose start cannot be read before all others; runs that started in the same second
// by their names' order. The names alone are the local time, which a time-zone change or a clock
// set wrong puts out of order.
struct RunAge {
    std::optional<std::int64_t> started_utc;
    RunOrder name;

    bool operator<(const RunAge& other) const
    {
        return std::tie(started_utc, name) < std::tie(other.started_utc, other.name);
    }
};
// Nothing for a file whose name is not a run's.
std::optional<RunAge> run_age(const std::filesystem::path& file);

// Removes the log, report and journal files of all but the newest `keep` runs, the run of
// own_stem always among those kept (its start is of no matter: its record may not be written
// yet); other files are left.
void prune_run_files(const std::filesystem::path& folder, const std::filesystem::path& own_stem,
                     std::size_t keep = kept_runs);

} // namespace engine
