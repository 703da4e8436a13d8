/*
 * Writes a run record's changes to a file as they happen, and makes a record from such a file
 * again. Each line holds a JSON pointer in "at" and the new value in "value". Reading collects the
 * usable lines, has RunRecord::replayed() apply them in order, and then completes the end of a run
 * that never wrote one. Order matters, since a later line may write inside what an earlier one
 * made.
 */
#include "engine/run_journal.h"

#include "common/input_limits.h"
#include "common/path_text.h"
#include "engine/run_record.h"
#include "platform/file_io.h"

#include <charconv>
#include <sstream>
#include <string_view>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace main_app {

// An existing file of this name is emptied.
RunJournal::RunJournal(const fs::path& file) : file_(file), out_(file, std::ios::binary | std::ios::trunc)
{
    if (!out_)
        throw FileError("Cannot create the file " + path_to_utf8(file));
}

// A failed write leaves the stream in its failed state, so later changes are dropped quietly and
// the run goes on without a journal.
void RunJournal::append(const Json& change)
{
    if (!out_)
        return;
    // An indent of -1 keeps the JSON on one line, and line breaks inside strings are escaped, so a
    // newline always ends a change. Bytes that are not UTF-8 are replaced, where the default
    // handler would throw.
    out_ << change.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    out_.flush();
}

void RunJournal::remove()
{
    // Closed first, because Windows does not remove a file that is held open.
    out_.close();
    std::error_code ignored;
    fs::remove(file_, ignored);
}

fs::path journal_file(const fs::path& report)
{
    fs::path file = report;
    return file.replace_extension(".journal");
}

std::optional<Json> record_from_journal(const fs::path& file, std::string* problem)
{
    // Every refusal goes through here, so the caller gets a reason whenever it passed a place for
    // one.
    const auto refuse = [problem](std::string why) -> std::optional<Json> {
        if (problem)
            *problem = std::move(why);
        return std::nullopt;
    };
    if (const std::optional<std::string> kind = not_a_regular_file(file))
        return refuse(*kind + ", not a journal");
    std::string text;
    try {
        text = read_file_bytes(file, input_limits::max_run_record_bytes);
    } catch (const FileError& error) {
        return refuse(std::string("cannot be read: ") + error.what());
    }
    std::vector<Json> changes;
    // Runs in step with changes: passed-over lines make a change's index differ from its line
    // number, and a refusal has to name the line.
    std::vector<std::size_t> change_lines;
    std::optional<std::size_t> last_collection; // the collection of the last object written
    std::istringstream lines(std::move(text));
    std::size_t line_number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++line_number;
        JsonRefusal why;
        Json change = parse_json_or_discarded(line, &why);
        // A line cut short is passed over; a number it cannot keep would lose an identifier.
        if (change.is_discarded() && why.kind == JsonRefusal::Kind::inexact_whole_number)
            return refuse("cannot be read as a journal: its line " + std::to_string(line_number) + " " + why.text);
        if (change.is_discarded() || !change.is_object())
            continue;
        const auto at_member = change.find("at");
        const std::string at = at_member != change.end() && at_member->is_string() ? at_member->get<std::string>() : "";
        constexpr std::string_view collections = "/collections/";
        // "/collections/3/name" gives 3. "/collections/3" alone, the line that adds a collection,
        // has no slash after the index and does not count, so only work inside a collection moves
        // this.
        if (at.starts_with(collections)) {
            const std::size_t end = at.find('/', collections.size());
            std::size_t index = 0;
            const char* first = at.data() + collections.size();
            const char* last = end == std::string::npos ? at.data() + at.size() : at.data() + end;
            if (end != std::string::npos && std::from_chars(first, last, index).ec == std::errc())
                last_collection = index;
        }
        changes.push_back(std::move(change));
        change_lines.push_back(line_number);
    }
    Json record;
    try {
        record = RunRecord::replayed(changes);
    } catch (const ChangeRefused& refused) {
        return refuse("holds on its line " + std::to_string(change_lines.at(refused.change)) +
                      " a change no run of this program writes: " + refused.what());
    }
    // An empty pointer replaces the whole record, so a change may have left a list or a single
    // value here.
    if (!record.is_object())
        return refuse("makes no run record: its first change replaces the record with something else");
    Json& end = record["end"];
    // No step was noted before the journal broke off, so the run is taken to have stopped at its
    // start.
    if (!end.is_object())
        end = Json{{"result", run_end::stopped}, {"step", "the start of the run"}};
    // Only a step was noted while the run went on; the rest is what the journal shows.
    if (!end.contains("reason")) {
        // Looked up without adding a member: a new member could move `end` inside the record.
        const auto all = record.find("collections");
        // The index comes from the file's text, so it is checked against the list before use;
        // otherwise the collection is left null.
        const bool named = last_collection && all != record.end() && all->is_array() &&
                           *last_collection < all->size() && (*all)[*last_collection].is_object();
        end["collection"] = named ? (*all)[*last_collection].value("name", Json()) : Json();
        end["reason"] = "The program was ended during the run.";
    }
    return record;
}

} // namespace main_app
