#include "engine/record/run_journal.h"

#include "common/input_limits.h"
#include "common/path_text.h"
#include "engine/record/record_kinds.h"
#include "engine/record/run_record.h"
#include "platform/file_io.h"

#include <cerrno>
#include <charconv>
#include <string_view>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace engine {

RunJournal::RunJournal(const fs::path& file) : file_(file), out_(file, std::ios::binary | std::ios::trunc)
{
    if (!out_)
        throw FileError("Cannot create the file " + path_to_utf8(file));
}

void RunJournal::append(const Json& change)
{
    if (failure_)
        throw JournalError(*failure_);
    const std::string line = change.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
    // The stream keeps no reason of its own; the system's is the last one its writes left.
    errno = 0;
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
    out_.flush();
    if (!out_)
        fail(errno);
    whole_lines_bytes_ += line.size();
}

void RunJournal::fail(int system_error)
{
    const std::string reason = system_error != 0 ? std::generic_category().message(system_error)
                                                 : std::string("the system did not take the whole line");
    failure_ = "Cannot write the journal " + path_to_utf8(file_) + ": " + reason;
    out_.close();
    // Cutting a file short needs no free space: the journal ends with its last whole line again,
    // which holds everything the run sent. Left cut when even that fails; a resume reads a cut
    // line as a write that may have been sent.
    std::error_code ignored;
    fs::resize_file(file_, whole_lines_bytes_, ignored);
    throw JournalError(*failure_);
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

namespace {

constexpr std::string_view collections_pointer = "/collections/";

// The collection a change's pointer names, when it names one.
std::optional<std::size_t> collection_of(std::string_view at)
{
    if (!at.starts_with(collections_pointer))
        return std::nullopt;
    at.remove_prefix(collections_pointer.size());
    const std::size_t end = at.find('/');
    if (end == std::string_view::npos)
        return std::nullopt;
    std::size_t index = 0;
    const auto [last, error] = std::from_chars(at.data(), at.data() + end, index);
    if (error != std::errc() || last != at.data() + end)
        return std::nullopt;
    return index;
}

// What the text of a cut last line still shows.
struct CutChange {
    bool pointer_readable = false; // "at" is there
    bool pointer_whole = false;    // and its closing quote
    std::string pointer;           // what there is of it
    Json members = Json::object(); // the members of its value written whole before the cut
};

// The change cut short, closed after its last whole member: "}}" after a member of the value,
// "}" after the pointer. Nothing when the cut falls before either.
Json closed_change(std::string_view line)
{
    std::size_t after_pointer = 0;
    std::size_t after_member = 0;
    int depth = 0;
    bool in_text = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char letter = line[at];
        if (in_text) {
            if (letter == '\\')
                ++at;
            else if (letter == '"')
                in_text = false;
            continue;
        }
        if (letter == '"')
            in_text = true;
        else if (letter == '{' || letter == '[')
            ++depth;
        else if (letter == '}' || letter == ']')
            --depth;
        else if (letter == ',' && depth == 1 && after_pointer == 0)
            after_pointer = at;
        else if (letter == ',' && depth == 2)
            after_member = at;
    }
    if (after_member != 0) {
        Json change = parse_json_or_discarded(std::string(line.substr(0, after_member)) + "}}");
        if (change.is_object())
            return change;
    }
    if (after_pointer != 0) {
        Json change = parse_json_or_discarded(std::string(line.substr(0, after_pointer)) + "}");
        if (change.is_object())
            return change;
    }
    return Json();
}

CutChange read_cut_change(std::string_view line)
{
    CutChange cut;
    const Json closed = closed_change(line);
    if (closed.is_object() && closed.contains("at") && closed["at"].is_string()) {
        cut.pointer_readable = true;
        cut.pointer_whole = true;
        cut.pointer = closed["at"].get<std::string>();
        if (closed.contains("value") && closed["value"].is_object())
            cut.members = closed["value"];
        return cut;
    }
    // Cut inside the pointer itself: `{"at": "` and what follows up to a quote or an escape.
    std::size_t at = 0;
    const auto skip_space = [&] {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
            ++at;
    };
    const auto take = [&](std::string_view text) {
        skip_space();
        if (line.substr(at, text.size()) != text)
            return false;
        at += text.size();
        return true;
    };
    if (!take("{") || !take("\"at\"") || !take(":") || !take("\""))
        return cut;
    const std::size_t end = line.find_first_of("\"\\", at);
    cut.pointer_readable = true;
    cut.pointer = std::string(line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    cut.pointer_whole = end != std::string_view::npos && line[end] == '"';
    return cut;
}

// The kind a step of a pointer names; a step cut short names the one kind it begins, if only one.
std::optional<Created> kind_named(std::string_view step, bool whole)
{
    std::optional<Created> named;
    int beginning = 0;
    for (const RecordKind& row : record_kinds) {
        if (step == row.key)
            return row.kind;
        if (!whole && row.key.starts_with(step)) {
            named = row.kind;
            ++beginning;
        }
    }
    // Taken-over entries are not written, so "resumed" counts as one more beginning.
    if (!whole && std::string_view("resumed").starts_with(step))
        ++beginning;
    return beginning == 1 ? named : std::nullopt;
}

// Kinds whose entries are noted, not sent: a cut change to a new one is a write only when it
// shows "sent".
bool noted_kind(Created kind)
{
    return kind == Created::custom_fields || kind == Created::fileset_group || kind == Created::dashboards;
}

// The write a cut last line may stand for, put into the record: an entry of a kind made new by
// it, read as sent without an answer; or, when the text cannot tell which object it was, the end's
// "cut_write" (filled in by the caller), with the collection and kind where they can be read.
struct CutWrite {
    bool unknown = false;
    std::optional<std::size_t> collection;
    std::optional<Created> kind;
};

CutWrite take_cut_change(Json& record, const CutChange& cut)
{
    CutWrite write;
    const std::string_view at = cut.pointer;
    if (!cut.pointer_readable) {
        write.unknown = true;
        return write;
    }
    // Only the collections' entries stand for writes (the model update is sent again anyway).
    const bool may_be_collection = at.starts_with(collections_pointer) || collections_pointer.starts_with(at);
    if (!may_be_collection)
        return write;
    write.collection = collection_of(at);
    if (!write.collection) {
        // "/collections/N" whole is a collection added; anything shorter cannot tell.
        write.unknown = !(cut.pointer_whole && at.size() > collections_pointer.size());
        return write;
    }
    std::string_view rest = at.substr(at.find('/', collections_pointer.size()) + 1);
    const std::size_t slash = rest.find('/');
    const std::string_view step = rest.substr(0, slash);
    const bool step_whole = slash != std::string_view::npos || cut.pointer_whole;
    if (step_whole && step == "resumed")
        return write;
    write.kind = kind_named(step, step_whole);
    Json* collections = record.contains("collections") ? &record["collections"] : nullptr;
    const bool collection_there = collections && collections->is_array() && *write.collection < collections->size() &&
                                  (*collections)[*write.collection].is_object();
    if (!cut.pointer_whole || !write.kind || !collection_there) {
        write.unknown = true;
        return write;
    }
    Json& collection = (*collections)[*write.collection];
    Json& member = collection[std::string(created_key(*write.kind))];
    const std::string_view place = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    const auto sent_member = cut.members.find("sent");
    const bool sent = sent_member != cut.members.end() && sent_member->is_boolean() && sent_member->get<bool>();
    Json entry = cut.members;
    entry["sent"] = true;
    entry["answered"] = false;
    if (!is_list(*write.kind)) {
        // An entry there already was sent before; the cut change could only have been its answer,
        // which the resume settles as for any write sent without one.
        if (place.empty() && member.is_null() && (sent || !noted_kind(*write.kind)))
            member = std::move(entry);
        write.unknown = !place.empty() || (!member.is_null() && !member.is_object());
        return write;
    }
    std::size_t index = 0;
    const auto [last, error] = std::from_chars(place.data(), place.data() + place.size(), index);
    if (!member.is_array() || place.empty() || error != std::errc() || last != place.data() + place.size() ||
        index > member.size()) {
        write.unknown = true;
        return write;
    }
    if (index < member.size() || (!sent && noted_kind(*write.kind)))
        return write;
    // Matched by its pack file, or not at all; the collection's one save by its place.
    const bool matched_by_file = *write.kind != Created::custom_field_saves;
    if (matched_by_file && (!cut.members.contains("file") || !cut.members["file"].is_string())) {
        write.unknown = true;
        return write;
    }
    member.push_back(std::move(entry));
    return write;
}

JournalRead refused(std::string problem, bool damaged = false)
{
    return JournalRead{std::nullopt, std::move(problem), damaged};
}

} // namespace

JournalRead read_journal(const fs::path& file)
{
    if (const std::optional<std::string> kind = not_a_regular_file(file))
        return refused(*kind + ", not a journal");
    std::string text;
    try {
        text = read_file_bytes(file, input_limits::max_run_record_bytes);
    } catch (const FileError& error) {
        return refused(std::string("cannot be read: ") + error.what());
    }
    constexpr std::string_view sent_nothing = "so it sent nothing either; upload without resuming";
    if (text.empty())
        return refused("is empty: its run ended before it recorded anything, " + std::string(sent_nothing));

    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    const bool ends_whole = text.back() == '\n';

    std::vector<Json> changes;
    std::optional<CutChange> cut;
    std::optional<std::size_t> last_collection; // the collection of the last object written
    for (std::size_t line_number = 1; line_number <= lines.size(); ++line_number) {
        const std::string_view line = lines[line_number - 1];
        JsonRefusal why;
        Json change = parse_json_or_discarded(line, &why);
        // A number it cannot keep would lose an identifier.
        if (change.is_discarded() && why.kind == JsonRefusal::Kind::inexact_whole_number)
            return refused("cannot be read as a journal: its line " + std::to_string(line_number) + " " + why.text,
                           line_number > 1);
        if (change.is_discarded() && line_number == lines.size() && !ends_whole) {
            if (line_number == 1)
                return refused("has its first line cut: its run ended before it recorded anything, " +
                               std::string(sent_nothing));
            cut = read_cut_change(line);
            if (const std::optional<std::size_t> collection = collection_of(cut->pointer))
                last_collection = collection;
            break;
        }
        if (change.is_discarded())
            return refused("is damaged: its line " + std::to_string(line_number) +
                               " is not a whole change, so what its run did after it cannot be known. Look on the "
                               "server for what that run created before uploading again",
                           line_number > 1);
        const auto at_member = change.is_object() ? change.find("at") : change.end();
        if (at_member != change.end() && at_member->is_string())
            if (const std::optional<std::size_t> collection = collection_of(at_member->get<std::string>()))
                last_collection = collection;
        changes.push_back(std::move(change));
    }
    Json record;
    try {
        record = RunRecord::replayed(changes);
    } catch (const ChangeRefused& refusal) {
        return refused("holds on its line " + std::to_string(refusal.change + 1) +
                           " a change no run of this program writes: " + refusal.what(),
                       refusal.change > 0);
    }
    if (!record.is_object())
        return refused("makes no run record: its first change replaces the record with something else");
    const CutWrite cut_write = cut ? take_cut_change(record, *cut) : CutWrite{};
    // Looked up without adding a member: a new member could move `end` inside the record.
    const auto all = record.find("collections");
    const auto collection_name = [&](std::optional<std::size_t> index) {
        const bool named = index && all != record.end() && all->is_array() && *index < all->size() &&
                           (*all)[*index].is_object();
        return named ? (*all)[*index].value("name", Json()) : Json();
    };
    const Json cut_collection = collection_name(cut_write.collection);
    const Json last_collection_name = collection_name(last_collection);
    Json& end = record["end"];
    if (!end.is_object())
        end = Json{{"result", run_end::stopped}, {"step", "the start of the run"}};
    // Only a step was noted while the run went on; the rest is what the journal shows.
    if (!end.contains("reason")) {
        end["collection"] = last_collection_name;
        end["reason"] = "The program was ended during the run.";
    }
    if (cut_write.unknown)
        end["cut_write"] = Json{{"collection", cut_collection},
                                {"kind", cut_write.kind ? Json(created_key(*cut_write.kind)) : Json()}};
    return JournalRead{std::move(record), "", false};
}

std::optional<Json> record_from_journal(const fs::path& file, std::string* problem)
{
    JournalRead read = read_journal(file);
    if (problem)
        *problem = read.problem;
    return std::move(read.record);
}

} // namespace engine
