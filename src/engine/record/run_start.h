// When a run in cache/logs started, in UTC: read from the start of its record or journal, never
// from its file name, which is the local time (a time-zone change or a clock set wrong puts
// names out of order).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace engine {

// A record's time ("2026-12-15T11:41:30+01:00": local time with its offset from UTC) as seconds
// since 1970-01-01 UTC; nothing for a text of another form, one without an offset included.
std::optional<std::int64_t> utc_seconds(const std::string& record_time);

// The `started` member of a run record (.json), or of the record a journal's first line holds
// (.journal), in seconds since 1970-01-01 UTC. Only the file's first
// input_limits::max_run_start_bytes are read; nothing when the member is not there, is no
// record time, or the file cannot be read (or is no regular file).
std::optional<std::int64_t> run_start_utc(const std::filesystem::path& file);

} // namespace engine
