// A journal read back for a resume: whatever its lines, the reader gives a record or says why
// not; no change grows a list past its end, and a record it gives is checked against the form
// like any record before a resume reads it.
#include "engine/record/record_form.h"
#include "engine/record/run_journal.h"
#include "platform/file_io.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

const fs::path& journal_file()
{
    static const fs::path file =
        fs::temp_directory_path() / ("zt-journal-fuzz-" + std::to_string(getpid()) + ".journal");
    static const bool removed_at_exit = std::atexit([] {
        std::error_code ignored;
        fs::remove(journal_file(), ignored);
    }) == 0;
    (void)removed_at_exit;
    return file;
}

// Every list of the tree, counted: none may hold more items than the journal has bytes.
std::size_t largest_list(const Json& value)
{
    std::size_t largest = value.is_array() ? value.size() : 0;
    if (value.is_structured())
        for (const Json& item : value)
            largest = std::max(largest, largest_list(item));
    return largest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    write_file_whole(journal_file(), std::string_view(reinterpret_cast<const char*>(data), size));
    std::string problem;
    const std::optional<Json> record = engine::record_from_journal(journal_file(), &problem);
    require(record.has_value() == problem.empty());
    if (!record)
        return 0;
    require(record->is_object());
    require(largest_list(*record) <= size);
    engine::record_form_problem(*record);
    return 0;
}
