// The warnings about one host's extraction of a collection folder: what a run reads there and
// would take other than its author meant. Each file is read as the passes read it.
#include "common/byte_count.h"
#include "common/input_limits.h"
#include "common/path_text.h"
#include "engine/passes/custom_field_names.h"
#include "engine/passes/custom_fields.h"
#include "engine/passes/dashboard_repoint.h"
#include "engine/passes/filesets_profiles.h"
#include "engine/run/pack_check_parts.h"
#include "engine/packs/pack_files.h"
#include "engine/passes/queries_dashboards.h"
#include "engine/packs/refresh_uuid_plist.h"

#include <algorithm>
#include <climits>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace engine {

namespace {

// Entries in name order: the file system's own order differs from machine to machine, and a
// finding that names "the other file" must name the same one on each.
std::vector<fs::path> sorted(std::vector<fs::path> entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& left, const fs::path& right) { return file_name_utf8(left) < file_name_utf8(right); });
    return entries;
}

// Only the last part of the entry's path is kept. The scratch folder differs for each host, and
// with it in the text the same finding from both hosts would no longer compare equal in
// together().
std::string member_of(const std::string& collection, const fs::path& entry)
{
    return collection + "/" + file_name_utf8(entry);
}

std::string in_quotes_list(const std::vector<std::string>& texts)
{
    std::string list;
    for (const std::string& text : texts)
        list += (list.empty() ? "" : ", ") + in_quotes(text);
    return list;
}

// The finding goes on the collection folder, not on one of the files, since which group a run
// creates depends on the machine. The names are sorted first, so that the message reads the same
// for both hosts and on every machine.
void smart_group_count(const FolderListing& files, const std::string& collection, std::vector<Finding>& findings)
{
    const std::vector<fs::path> groups = sorted(files.matching(smart_group_pattern));
    if (groups.size() < 2)
        return;
    std::vector<std::string> names;
    for (const fs::path& group : groups)
        names.push_back(file_name_utf8(group));
    findings.push_back({Rule::several_smart_groups, collection,
                        "The collection folder holds " + std::to_string(groups.size()) + " smart-group files (" +
                            in_quotes_list(names) +
                            "): a run creates only the first the file system lists, which differs from one "
                            "machine to another, and leaves the others alone. Keep one smart group in the pack."});
}

// The internal names of a custom-field file's fields, as the custom-field pass reads them.
std::vector<std::string> field_names(const fs::path& file)
{
    // A file that cannot be read or is not an array gives no names, and an element without a
    // string "field_name" is passed over. The position of a name in the result is therefore not
    // always its position in the file.
    const Result<Json> read = read_pack_json(file);
    std::vector<std::string> names;
    if (!read || !read.value().is_array())
        return names;
    for (const Json& field : read.value())
        if (field.is_object() && field.contains("field_name") && field["field_name"].is_string())
            names.push_back(field["field_name"].get<std::string>());
    return names;
}

// The first field's name of each custom-field file: the names the run renames, and carries into
// the smart group.
std::vector<std::string> renamed_field_names(const std::vector<fs::path>& field_files)
{
    // Each name is kept once, in the order of the files given. Files holding [x, y], [x] and [z]
    // give x and z: y is not the first of its file, and the second x is already there. A file
    // without names adds nothing, and the test for that must come before front().
    std::vector<std::string> names;
    for (const fs::path& file : field_files)
        if (const auto fields = field_names(file);
            !fields.empty() && std::find(names.begin(), names.end(), fields.front()) == names.end())
            names.push_back(fields.front());
    return names;
}

// Walks the files in the order given and remembers for each name the file that defined it first.
// The caller passes them sorted, which fixes which file carries the finding and which one is named
// as the other.
void repeated_names(const std::vector<fs::path>& field_files, const std::string& collection,
                    std::vector<Finding>& findings)
{
    std::map<std::string, std::string> first_file;
    for (const fs::path& file : field_files) {
        const std::string file_name = file_name_utf8(file);
        for (const std::string& name : field_names(file)) {
            // emplace leaves an existing entry as it is, so earlier stays at the first file. With
            // "dept" in files A, B and C, the findings are on B and on C, and both name A.
            const auto [earlier, inserted] = first_file.emplace(name, file_name);
            // Twice in one file is the preflight's: a run refuses it.
            if (inserted || earlier->second == file_name)
                continue;
            findings.push_back({Rule::field_name_repeated, member_of(collection, file),
                                "The internal name " + in_quotes(name) + " is defined by " + in_quotes(earlier->second) +
                                    " too: a run gives one of the two fields another name (such as " + in_quotes(name + "_1") +
                                    "), and the smart group's references to " + in_quotes(name) +
                                    " end at the last of the new names. Give each custom field of the pack an "
                                    "internal name of its own."});
        }
    }
}

// Whether the rewrite of a smart group would change its text for the field: the field's name as
// a whole JSON string of its own.
bool refers_to(const std::string& text, const std::string& field_name)
{
    // Runs the rewrite itself instead of searching the text, so the check and the rewrite cannot
    // disagree on what a reference is. The trial name must differ from the old one, or a rewrite
    // would leave no trace: "dept" becomes "dept " with a blank at the end.
    return rewrite_smart_group_text(text, {field_name}, {field_name + " "}) != text;
}

void smart_group_references(const FolderListing& files, const std::vector<std::string>& renamed,
                            const std::string& collection, std::vector<Finding>& findings)
{
    // Without a renamed field there is nothing a group could miss, and renamed.front() in the
    // message below needs at least one name.
    if (renamed.empty())
        return;
    for (const fs::path& group : sorted(files.matching(smart_group_pattern))) {
        const Result<std::string> read = read_pack_bytes(group);
        if (!read)
            continue;
        // One reference to one of the renamed fields is enough; a group need not name them all.
        if (std::any_of(renamed.begin(), renamed.end(),
                        [&read](const std::string& name) { return refers_to(read.value(), name); }))
            continue;
        findings.push_back({Rule::smart_group_names_no_field, member_of(collection, group),
                            "The smart group names none of the pack's custom fields (" + in_quotes_list(renamed) +
                                ") as a JSON string of its own, so a run that gives those fields new names leaves "
                                "the group as it is; it may be meant for fields the server already has. Where it "
                                "means a field of the pack, write the field's internal name as a JSON string of "
                                "its own, such as \"field\": " + in_quotes(renamed.front()) + "."});
    }
}

// A profile passes when its PayloadUUID stands anywhere in its own identifier or in that of its
// first payload: with the UUID "AB-12", "com.example.wifi.AB-12" passes and "com.example.wifi"
// does not.
void profile_uuids(const FolderListing& files, const std::string& collection, std::vector<Finding>& findings)
{
    for (const fs::path& profile : sorted(files.matching(profile_pattern))) {
        const std::optional<ProfileIdentity> identity = profile_identity(profile);
        if (!identity)
            continue; // the preflight's
        const std::string& uuid = identity->uuid;
        // The test for an empty UUID must come first: find("") succeeds at position 0 of any
        // string, so such a profile would pass.
        if (!uuid.empty() && (identity->identifier.find(uuid) != std::string::npos ||
                              identity->first_payload_identifier.find(uuid) != std::string::npos))
            continue;
        const std::string what = uuid.empty() ? "Its PayloadUUID is empty"
                                              : "Neither its PayloadIdentifier nor that of its first payload holds "
                                                "its PayloadUUID " + in_quotes(uuid);
        findings.push_back({Rule::profile_uuid_unused, member_of(collection, profile),
                            what + ": a run gives the profile a new PayloadUUID, but its identifiers stay as they "
                                   "are, so each upload of the pack carries the same identifier. End the "
                                   "PayloadIdentifier with the PayloadUUID (com.example.name.<PayloadUUID>)."});
    }
}

// A query number different from id, to see whether re-pointing at it changes anything.
long long other_than(long long id)
{
    // Adding 1 to LLONG_MAX would overflow, which is undefined for a signed number, so that one id
    // steps down. Any other goes up: 7 gives 8.
    return id == LLONG_MAX ? id - 1 : id + 1;
}

// Each dashboard is tried against each query of the pack by re-pointing a copy and looking for a
// change. It gets a finding when there are no query files at all, or when at least one query has
// an id and none of the ids changes anything.
void dashboard_queries(const FolderListing& files, const std::string& collection, std::vector<Finding>& findings)
{
    const std::vector<fs::path> dashboards = files.matching(dashboard_pattern);
    if (dashboards.empty())
        return;
    // The run reads the first the file system lists; any of them may be that one.
    const std::vector<fs::path> queries = sorted(files.matching(query_pattern));
    for (const fs::path& dashboard_file : sorted(dashboards)) {
        const std::string member = member_of(collection, dashboard_file);
        // Asked before the dashboard is read, because the answer does not depend on its content.
        if (queries.empty()) {
            findings.push_back({Rule::dashboard_names_no_query, member,
                                "The pack holds no inventory query (\"IQ_*\"), so a run ignores the dashboard and "
                                "writes no copy of it. Add the queries it shows, or leave the dashboard out."});
            continue;
        }
        const Result<Json> dashboard = read_pack_json(dashboard_file);
        if (!dashboard || !dashboard.value().is_object())
            continue; // the preflight's
        std::vector<std::string> ids;
        bool named = false;
        for (const fs::path& query_file : queries) {
            const Result<Json> query = read_pack_json(query_file);
            // A query file that cannot be read or has no id is left out, both from the trial and
            // from the ids the message lists.
            const std::optional<long long> id = query ? query_file_id(query.value()) : std::nullopt;
            if (!id)
                continue;
            ids.push_back(std::to_string(*id));
            // Each query starts from a fresh copy. On a shared one, re-pointing 7 to 8 would leave
            // its change behind, and the trial of the next query would differ from the original
            // even if no panel named it.
            Json repointed = dashboard.value();
            repoint_dashboard(repointed, *id, other_than(*id));
            named = named || repointed != dashboard.value();
        }
        // With no id at all there was nothing to try, so the absence of a change says nothing
        // about the dashboard.
        if (named || ids.empty())
            continue;
        std::string id_list;
        for (const std::string& id : ids)
            id_list += (id_list.empty() ? "" : ", ") + id;
        findings.push_back({Rule::dashboard_names_no_query, member,
                            "No panel's first target names a query of the pack (their \"id\": " + id_list +
                                "), so a run writes the dashboard without pointing it at the queries it creates. "
                                "Set the first target of each panel to the \"id\" of the query it shows."});
    }
}

// Warns of files that a run still accepts but that have used up more than half of the size
// allowed. Only kinds marked read_whole count, which leaves out filesets.
void sizes(const FolderListing& files, const std::string& collection, std::vector<Finding>& findings)
{
    const std::uintmax_t limit = input_limits::max_pack_file_bytes;
    std::vector<fs::path> read_whole;
    // A name may match more than one pattern, so an entry is added only if it is not there yet;
    // otherwise it would be reported once for each kind.
    for (const EntryKind& kind : entry_kinds())
        if (kind.read_whole)
            for (const fs::path& entry : files.matching(kind.pattern))
                if (std::find(read_whole.begin(), read_whole.end(), entry) == read_whole.end())
                    read_whole.push_back(entry);
    for (const fs::path& entry : sorted(read_whole)) {
        std::error_code error;
        // The overload with an error code makes an entry that cannot be looked at count as no
        // regular file, where the other one would throw and end the check.
        if (!fs::is_regular_file(entry, error))
            continue;
        const std::uintmax_t size = fs::file_size(entry, error);
        // The lower bound is exclusive and the upper one inclusive. With a limit of 32 MiB, a file
        // of exactly 16 MiB gives no warning, one byte more does, and so does one of exactly 32
        // MiB. The error is tested first, since the size means nothing after a failure.
        if (error || size <= limit / 2 || size > limit)
            continue; // beyond the limit: the preflight's
        findings.push_back({Rule::near_size_limit, member_of(collection, entry),
                            "The file takes " + byte_count_text(size) + ", more than half of the " +
                                input_limits::max_pack_file_text +
                                " a run reads of a pack file; a run refuses it beyond that. Keep it well below "
                                "the limit, for instance by splitting it."});
    }
}

} // namespace

// The custom-field files are sorted once and shared, so the rules on repeated names and on
// references go by the same file order. Each rule only adds to the list and reads none of the
// others' findings; check_pack puts them in their final order.
std::vector<Finding> content_findings(const FolderListing& files, const std::string& collection)
{
    std::vector<Finding> findings;
    const std::vector<fs::path> field_files = sorted(files.matching(custom_field_pattern));
    smart_group_count(files, collection, findings);
    repeated_names(field_files, collection, findings);
    smart_group_references(files, renamed_field_names(field_files), collection, findings);
    profile_uuids(files, collection, findings);
    dashboard_queries(files, collection, findings);
    sizes(files, collection, findings);
    return findings;
}

} // namespace engine
