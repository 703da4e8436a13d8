// The run record's changes as they are made, one JSON line each, in "<stamp>.journal" beside the
// run's log. A run that ends normally writes its record whole and removes the journal; a run
// ended at once (the window closed during a run, the process killed) leaves only the journal,
// from which its record is made again, so that a resume still knows what it created.
#pragma once

#include "common/json.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace main_app {

class RunJournal {
public:
    // Starts the journal file; throws FileError when it cannot be created.
    explicit RunJournal(const std::filesystem::path& file);

    // One line, handed to the system at once: it is there even if the process ends next.
    void append(const Json& change);
    // The record is kept whole: the journal is not needed any more.
    void remove();

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::ofstream out_;
};

// "<stamp>.journal" for the report "<stamp>.json".
std::filesystem::path journal_file(const std::filesystem::path& report);

// The record of a run that left only its journal; one that never reached its end is "stopped",
// with the step it was in. A line that is not JSON (the last one cut short by the end of the
// process) is passed over. Nothing when the file cannot be read, is no regular file, is larger
// than a run's record may be, or holds a change that no run of this program writes (an index
// past the end of a list): problem, when given, then says why, after the file's name.
std::optional<Json> record_from_journal(const std::filesystem::path& file, std::string* problem = nullptr);

} // namespace main_app
