// How much of a collection pack, a server answer or a run record the program is willing to read.
// Real input stays far below each limit; a damaged or hostile one beyond it is reported instead
// of exhausting the machine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace input_limits {

// A pack's JSON or property-list file is read into memory whole; nothing real comes near this.
constexpr std::uintmax_t max_pack_file_bytes = 32ull * 1024 * 1024;
constexpr const char* max_pack_file_text = "32 MiB";

// Nesting of JSON arrays and objects, and of property-list arrays and dictionaries. Every
// reader, writer and copy of a value recurses once per level, so this bounds their stack use.
constexpr int max_nesting_depth = 256;

// Nodes a binary property list may expand to once shared references are copied out: the
// property-list library turns each reference into a copy of its own.
constexpr std::uint64_t max_property_list_nodes = 200'000;

// A server's answer after every content encoding is undone. The largest real answers, the
// payload and custom-field lists of a large server (300,000 payloads: about 27 MB), stay far
// below this; held whole, an answer at the limit costs at most 192 MiB, so that a compressed
// answer that would inflate to gigabytes is refused within 256 MiB of memory.
constexpr std::uint64_t max_answer_bytes = 128ull * 1024 * 1024;

// A run's record or journal read back for a resume. A record of 500 packs is a few megabytes;
// its journal repeats each entry once or twice more.
constexpr std::uint64_t max_run_record_bytes = 64ull * 1024 * 1024;

// A run's log file read back whole to be saved or copied from the window: a line or two per
// object, so a run of 500 packs writes a few megabytes.
constexpr std::uint64_t max_run_log_bytes = 64ull * 1024 * 1024;

// The start of a run's record or journal read for the time the run started, for every record in
// the folder whenever runs are ordered: the `started` member comes after four short ones (the
// server's address the longest), far inside this.
constexpr std::uint64_t max_run_start_bytes = 64ull * 1024;

// A settings file of another program read for its recent servers: the Admin tool's preferences
// on macOS (the registry's values on Windows come bounded by the registry itself). A list of
// recent servers takes a few kilobytes.
constexpr std::uint64_t max_settings_file_bytes = 4ull * 1024 * 1024;

// The lock file of a base folder, read to name the run that holds it: a program's name, a
// time and two process identifiers take well under a hundred bytes.
constexpr std::uint64_t max_run_lock_bytes = 4096;

// The Admin tool's output held in memory: what it prints beyond this is read and dropped, so
// that the program's memory stays the same whatever it prints. An import's output is a few lines.
constexpr std::size_t max_admin_output_bytes = 4ull * 1024 * 1024;
// Its last lines, shown in the log when the account check fails.
constexpr std::size_t admin_output_tail_lines = 20;
constexpr std::size_t admin_output_tail_bytes = 4096;

// An identifier the Admin tool reports for an imported fileset, in bytes. It becomes a step of a
// request path, and servers and proxies refuse a request line of more than a few kilobytes;
// real identifiers are numbers or UUIDs.
constexpr std::size_t max_fileset_id_bytes = 1024;

} // namespace input_limits
