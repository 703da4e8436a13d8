/*
 * Lists the objects a run's record shows as created, and finds which of them a later run sent
 * again. Both questions go through objects_in, which takes a way to visit the collections and a
 * test for when a write counts: accepted for the earlier record, sent and not refused for the
 * later run. The table of kinds decides whether an entry counts by its own write or by a write of
 * another kind. The two lists are then compared by collection position, kind, file and field, not
 * by the name shown.
 */
#include "engine/record/created_objects.h"

#include "common/json_members.h"
#include "engine/base/text_forms.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <tuple>

namespace engine {

namespace {

// How the log names an object of a kind: its word and the entry's member that names it.
struct Naming {
    // The kind gives both the record member to read and the rule for counting it; kinds without a
    // row here are never listed as objects.
    Created kind;
    std::string_view noun;
    std::string_view name_member;
};

constexpr Naming namings[] = {
    {Created::custom_fields, "custom field", "new_field_name"},
    {Created::smart_groups, "smart group", "name"},
    {Created::fileset_group, "fileset group", "name"},
    {Created::filesets, "fileset", "file"},
    {Created::profiles, "profile", "file"},
    {Created::deployment, "deployment", "name"},
    {Created::query_group, "query group", "name"},
    {Created::queries, "query", "name"},
};

using Taken = bool (*)(const Json& entry);
using CollectionVisit = std::function<void(const std::function<void(const Json& collection)>&)>;

// Needs the answer as well as the sending, so a write cut off before its reply does not count as
// created.
bool accepted(const Json& entry)
{
    return is_true(entry, "sent") && is_true(entry, "answered") && !entry.contains("refused_status");
}

bool sent_not_refused(const Json& entry)
{
    return is_true(entry, "sent") && !entry.contains("refused_status");
}

// A single member is one entry, a list as many as it holds.
void each_entry(const Json& kind_member, const std::function<void(const Json& entry)>& visit)
{
    if (kind_member.is_object())
        visit(kind_member);
    else if (kind_member.is_array())
        for (const Json& entry : kind_member)
            if (entry.is_object())
                visit(entry);
}

// Looks at the entries of another kind, whose write decides whether this kind counts. A kind
// absent from the collection gives false.
bool any_taken(const Json& collection, Created kind, Taken taken)
{
    bool found = false;
    each_entry(member(collection, created_key(kind)), [&](const Json& entry) { found = found || taken(entry); });
    return found;
}

// Runs in two steps, since some kinds can be settled only after every collection has been seen.
// Example: collection 0 holds two custom fields but no taken save, and collection 1 holds a taken
// save. The two fields wait through the visit, then join the list because their kind is in
// taken_anywhere.
std::vector<CreatedObject> objects_in(const CollectionVisit& visit_all, Taken taken)
{
    std::vector<CreatedObject> objects;
    // Entries that one taken write anywhere in the record creates (the custom fields by a save).
    std::vector<CreatedObject> waiting;
    std::set<Created> taken_anywhere;
    std::size_t index = 0;
    visit_all([&](const Json& collection) {
        for (const Naming& naming : namings) {
            const SummaryLine& line = record_kind(naming.kind).summary;
            // Stays false for a kind that depends on no other write.
            const bool taken_here = line.counted_after && any_taken(collection, *line.counted_after, taken);
            if (line.count == SummaryCount::entries_once_any_taken && taken_here)
                taken_anywhere.insert(naming.kind);
            each_entry(member(collection, created_key(naming.kind)), [&](const Json& entry) {
                CreatedObject object{index, naming.kind, text_member(entry, "file"), text_member(entry, "field_name"),
                                     "the " + std::string(naming.noun) + " \"" +
                                         log_value_text(member(entry, naming.name_member)) + "\""};
                // For accepted_writes the entry's own write decides; otherwise the entry counts
                // here only if the write it depends on was taken in this same collection. An entry
                // that meets neither test and does not wait is dropped.
                if (line.count == SummaryCount::accepted_writes ? taken(entry)
                                                                 : line.count == SummaryCount::entries_once_taken_here && taken_here)
                    objects.push_back(std::move(object));
                else if (line.count == SummaryCount::entries_once_any_taken)
                    waiting.push_back(std::move(object));
            });
        }
        // Advances even when a collection yields no objects, so the index stays its place in the
        // run and can be compared between two runs.
        ++index;
    });
    for (CreatedObject& object : waiting)
        if (taken_anywhere.count(object.kind))
            objects.push_back(std::move(object));
    // The waiting entries were appended at the end and have to go back to their collections. The
    // stable sort keeps the order of entries within one collection and kind.
    std::stable_sort(objects.begin(), objects.end(), [](const CreatedObject& left, const CreatedObject& right) {
        return std::tie(left.collection, left.kind) < std::tie(right.collection, right.kind);
    });
    return objects;
}

using ObjectKey = std::tuple<std::size_t, Created, std::string, std::string>;

// The shown name is left out because a second run may choose another name for the same field. File
// and field tell apart entries of one kind, such as two custom fields from one file.
ObjectKey object_key(const CreatedObject& object)
{
    return {object.collection, object.kind, object.file, object.field};
}

} // namespace

std::vector<CreatedObject> created_objects(const Json& record)
{
    return objects_in(
        [&record](const std::function<void(const Json&)>& visit) {
            const Json& collections = member(record, "collections");
            if (collections.is_array())
                for (const Json& collection : collections)
                    visit(collection);
        },
        accepted);
}

// Keeps the order and the wording of the earlier list, so the names reported are those the earlier
// run gave.
std::vector<std::string> created_again(const std::vector<CreatedObject>& earlier, const RunRecord& now)
{
    if (earlier.empty())
        return {};
    const std::vector<CreatedObject> sent = objects_in(
        [&now](const std::function<void(const Json&)>& visit) { now.visit_collections(visit); }, sent_not_refused);
    std::set<ObjectKey> sent_keys;
    for (const CreatedObject& object : sent)
        sent_keys.insert(object_key(object));
    std::vector<std::string> again;
    for (const CreatedObject& object : earlier)
        if (sent_keys.count(object_key(object)))
            again.push_back(object.shown);
    return again;
}

std::string object_count_text(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " object" : " objects");
}

} // namespace engine
