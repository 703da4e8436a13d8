// The run record's changes as they are made, one JSON line each, in "<stamp>.journal" beside the
// run's log. A run that ends normally writes its record whole and removes the journal; a run
// ended at once (the window closed during a run, the process killed) leaves only the journal,
// from which its record is made again, so that a resume still knows what it created.
#pragma once

#include "common/json.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

namespace engine {

// A change the journal could not keep; what() names the journal and the system's reason. Not a
// FileError: a pass that words a file's failure as its own step's must let this one through to
// the driver, whose stop line names the journal.
class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RunJournal {
public:
    // Starts the journal file; throws FileError when it cannot be created.
    explicit RunJournal(const std::filesystem::path& file);

    // One line, handed to the system at once: it is there even if the process ends next. Throws
    // JournalError when the line could not be written whole (a full disk), and again on every
    // later call: a journal with a line missing would tell a resume less than the run did. The
    // part of the line that reached the file is cut off again where that can be done.
    void append(const Json& change);
    // The record is kept whole: the journal is not needed any more.
    void remove();

    const std::filesystem::path& file() const { return file_; }

private:
    [[noreturn]] void fail(int system_error);

    std::filesystem::path file_;
    std::ofstream out_;
    std::uintmax_t whole_lines_bytes_ = 0;
    std::optional<std::string> failure_;
};

// "<stamp>.journal" for the report "<stamp>.json".
std::filesystem::path journal_file(const std::filesystem::path& report);

// A journal read back into a run record, or why it cannot be.
struct JournalRead {
    std::optional<Json> record;
    std::string problem; // after the file's name: "is empty: ..."
    // The journal shows that its run started, but not what it did after a point: a run that may
    // have sent writes, which a look for the newest run must not pass over for an older one.
    bool damaged = false;
};

// The record of a run that left only its journal; one that never reached its end is "stopped",
// with the step it was in.
//
// Each line is one whole change, and only the last may be cut short, by the end of the process
// or a full disk: a cut last line counts as a write the run may have sent. When it still shows
// where its change went ("/collections/N/<kind>/M") and the kind's entry is new there, the entry
// is read as sent without an answer, with whatever members the cut text still holds whole;
// when it cannot tell the object, the record's end says so in "cut_write", naming the collection
// and the kind where they can be read. Refused: an empty journal, or one whose first line (the
// record as it began) is cut, and a line that is not a whole change anywhere else; a file that
// cannot be read, is no regular file, is larger than a run's record may be, or holds a change
// that no run of this program writes (an index past the end of a list).
JournalRead read_journal(const std::filesystem::path& file);

// read_journal's record; problem, when given, gets why there is none.
std::optional<Json> record_from_journal(const std::filesystem::path& file, std::string* problem = nullptr);

} // namespace engine
