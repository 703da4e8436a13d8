/*
 * Turns a run record into the texts shown when a run ends: a block of summary lines and a one-line
 * result. Both take their numbers from one tally, made by visiting the record's collections in
 * turn and counting the entries of each kind by the rule its row in record_kinds gives. That table
 * also sets which kinds are listed, in what order and under what label, so the counting code names
 * no kind except dashboards. Nothing here changes the record.
 */
#include "engine/record/run_summary.h"

#include "common/json.h"
#include "common/json_members.h"
#include "common/path_text.h"
#include "engine/record/created_objects.h"
#include "engine/record/run_ending.h"

#include <string_view>

namespace engine {

namespace {

// A write the server took: its answer came back, and it was not a refusal.
bool accepted(const Json& entry)
{
    // A planned write has "sent": false, so a plan counts none here; a write whose run died before
    // the answer came is left out too.
    return is_true(entry, "sent") && is_true(entry, "answered") && !entry.contains("refused_status");
}

// Looks in the collection's own member for the kind, so objects taken over from a stopped run,
// kept apart under "resumed", are not counted as this run's.
const Json& kind_member(const Json& collection, Created kind)
{
    return member(collection, created_key(kind));
}

// The entries of a kind in a collection that count: a single member is one entry, a list as
// many as it holds.
std::size_t entries_that(bool (*counts)(const Json& entry), const Json& collection, Created kind)
{
    const Json& member = kind_member(collection, kind);
    if (member.is_object())
        return counts(member) ? 1 : 0;
    // A member that is neither an object nor a list leaves this at 0.
    std::size_t count = 0;
    if (member.is_array())
        for (const Json& entry : member)
            count += counts(entry) ? 1 : 0;
    return count;
}

std::size_t accepted_entries(const Json& collection, Created kind)
{
    return entries_that(accepted, collection, kind);
}

// An entry marked existing stands for an object the run found there and used (a custom field
// the list held already): it was not created.
bool created(const Json& entry)
{
    // Tests the mark alone, not whether anything was sent; where that matters, the row's
    // counted_after write decides in created_counts.
    return !is_true(entry, "existing");
}

std::size_t entries(const Json& collection, Created kind)
{
    return entries_that(created, collection, kind);
}

std::string count_line(std::string_view what, std::size_t count)
{
    return "    " + std::string(what) + ": " + std::to_string(count);
}


std::string count_text(std::size_t count, std::string_view one, std::string_view many)
{
    // Zero takes the plural: 0 gives "0 dashboards", 1 gives "1 dashboard".
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Dashboards are files written here, not objects on the server.
std::string created_text(const RunRecord& record)
{
    const CreatedCounts counts = created_counts(record);
    std::size_t objects = 0;
    for (const RecordKind& row : record_kinds)
        if (row.summary.count != SummaryCount::none && row.kind != Created::dashboards)
            objects += counts[row.kind];
    // The two parts are independent: with no objects and two dashboards the text is "nothing
    // created, 2 dashboards written".
    std::string text = objects == 0 ? "nothing created" : object_count_text(objects) + " created";
    if (const std::size_t dashboards = counts[Created::dashboards]; dashboards > 0)
        text += ", " + count_text(dashboards, "dashboard", "dashboards") + " written";
    return text;
}

} // namespace

CreatedCounts created_counts(const RunRecord& record)
{
    CreatedCounts counts;
    // Entries waiting on a write anywhere in the record, and whether one such write was taken.
    CreatedCounts waiting;
    CreatedCounts taken_anywhere;
    // Collections are read back one at a time, so all tallies are gathered in this single pass
    // without holding the whole record as a tree.
    record.visit_collections([&](const Json& collection) {
        for (const RecordKind& row : record_kinds) {
            const SummaryLine& line = row.summary;
            switch (line.count) {
            case SummaryCount::none:
                break;
            case SummaryCount::accepted_writes:
                counts[row.kind] += accepted_entries(collection, row.kind);
                break;
            case SummaryCount::entries:
                counts[row.kind] += entries(collection, row.kind);
                break;
            case SummaryCount::entries_once_any_taken:
                waiting[row.kind] += entries(collection, row.kind);
                // Filed under the waiting kind, not the kind of the write, so that the loop after
                // the visit can match the two. A row with either counted_after rule must have that
                // field set, as it is dereferenced unchecked.
                taken_anywhere[row.kind] += accepted_entries(collection, *line.counted_after);
                break;
            case SummaryCount::entries_once_taken_here:
                // Decided within the collection: with 3 entries in one and 2 in another, and a
                // taken write only in the second, 2 are counted.
                if (accepted_entries(collection, *line.counted_after) > 0)
                    counts[row.kind] += entries(collection, row.kind);
                break;
            }
        }
    });
    // Can only be settled after the last collection, since the taken write may be in a later one
    // than the entries. With 3 and 2 entries waiting and one taken write in either collection, all
    // 5 count.
    for (const RecordKind& row : record_kinds)
        if (taken_anywhere[row.kind] > 0)
            counts[row.kind] += waiting[row.kind];
    return counts;
}

std::vector<std::string> run_summary_lines(const RunRecord& record, const std::vector<std::string>& may_exist_twice,
                                           const std::string& record_file)
{
    const CreatedCounts counts = created_counts(record);
    std::vector<std::string> lines = {"\nSummary of this run:"};
    // Kinds with a count of 0 still get their line.
    for (const RecordKind& row : record_kinds)
        if (row.summary.count != SummaryCount::none)
            lines.push_back(count_line(row.summary.label, counts[row.kind]));
    std::string twice = "    May exist twice on the server: ";
    if (may_exist_twice.empty())
        twice += "none";
    for (std::size_t at = 0; at < may_exist_twice.size(); ++at)
        twice += (at ? ", " : "") + may_exist_twice[at];
    lines.push_back(twice);
    lines.push_back("    Record of this run: " + (record_file.empty() ? std::string("not kept") : record_file));
    return lines;
}

std::string end_summary(const RunRecord& record, const std::filesystem::path& log_file)
{
    const std::optional<RunEnding> ending = run_ending(record.ending(), EndAdvice::window);
    // "Ended" is used when the run did not complete and run_ending gives nothing to name the
    // ending by.
    const std::string how = record.completed() ? "Completed" : ending ? ending->title : "Ended";
    const std::string log = log_file.empty() ? "log not kept" : "log " + path_to_utf8(log_file);
    return how + ": " + created_text(record) + ", " + log;
}

} // namespace engine
