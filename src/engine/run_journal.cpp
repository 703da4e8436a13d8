#include "engine/run_journal.h"

#include "common/file_io.h"
#include "common/path_text.h"
#include "engine/run_record.h"

#include <charconv>
#include <sstream>
#include <string_view>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace main_app {

RunJournal::RunJournal(const fs::path& file) : file_(file), out_(file, std::ios::binary | std::ios::trunc)
{
    if (!out_)
        throw FileError("Cannot create the file " + path_to_utf8(file));
}

void RunJournal::append(const Json& change)
{
    if (!out_)
        return;
    out_ << change.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    out_.flush();
}

void RunJournal::remove()
{
    out_.close();
    std::error_code ignored;
    fs::remove(file_, ignored);
}

fs::path journal_file(const fs::path& report)
{
    fs::path file = report;
    return file.replace_extension(".journal");
}

std::optional<Json> record_from_journal(const fs::path& file)
{
    std::string text;
    try {
        text = read_file_bytes(file);
    } catch (const FileError&) {
        return std::nullopt;
    }
    std::vector<Json> changes;
    std::optional<std::size_t> last_collection; // the collection of the last object written
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        Json change = parse_json_or_discarded(line);
        if (change.is_discarded() || !change.is_object())
            continue;
        const std::string at = change.value("at", std::string());
        constexpr std::string_view collections = "/collections/";
        if (at.starts_with(collections)) {
            const std::size_t end = at.find('/', collections.size());
            std::size_t index = 0;
            const char* first = at.data() + collections.size();
            const char* last = end == std::string::npos ? at.data() + at.size() : at.data() + end;
            if (end != std::string::npos && std::from_chars(first, last, index).ec == std::errc())
                last_collection = index;
        }
        changes.push_back(std::move(change));
    }
    Json record = RunRecord::replayed(changes);
    Json& end = record["end"];
    if (!end.is_object())
        end = Json{{"result", run_end::stopped}, {"step", "the start of the run"}};
    // Only a step was noted while the run went on; the rest is what the journal shows.
    if (!end.contains("reason")) {
        const Json& all = record["collections"];
        end["collection"] = last_collection && *last_collection < all.size()
                                ? all[*last_collection].value("name", Json())
                                : Json();
        end["reason"] = "The program was ended during the run.";
    }
    return record;
}

} // namespace main_app
