#include "engine/passes/custom_fields.h"

#include "common/json_members.h"
#include "common/path_text.h"
#include "common/trace.h"
#include "common/visible_text.h"
#include "engine/base/log_text.h"
#include "engine/base/run_error.h"
#include "engine/base/text_forms.h"
#include "engine/base/workspace.h"
#include "engine/packs/pack_files.h"
#include "engine/passes/custom_field_names.h"
#include "engine/passes/refused_field_list.h"
#include "engine/passes/run_state.h"
#include "engine/passes/server_answers.h"
#include "engine/passes/server_write.h"
#include "engine/record/plan_text.h"
#include "engine/record/resumed_custom_fields.h"
#include "engine/record/run_record.h"
#include "modules/url_requests.h"
#include "platform/file_io.h"

#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

namespace fs = std::filesystem;

namespace engine {

namespace {

// Only the first smart group a pack lists is used; any other is left alone.
std::optional<fs::path> smart_group_file(const FolderListing& collection_files)
{
    const auto matches = collection_files.matching(smart_group_pattern);
    if (matches.empty())
        return std::nullopt;
    return matches.front();
}

// Every field of the file goes into the list the server is sent; a name twice in it makes the
// server refuse the whole list.
std::vector<std::string> repeated_field_names(const Json& fields)
{
    std::set<std::string> seen;
    std::set<std::string> repeated;
    std::vector<std::string> problems;
    for (const auto& field : fields) {
        const Json& name = member(field, "field_name");
        if (!name.is_string())
            continue;
        const auto& text = name.get_ref<const std::string&>();
        if (!seen.insert(text).second && repeated.insert(text).second)
            problems.push_back("names the custom field \"" + text + "\" more than once");
    }
    return problems;
}

std::vector<std::string> custom_field_file_problems(const Json& fields)
{
    if (!fields.is_array())
        return {"does not hold a list of custom fields (a JSON array)"};
    if (fields.empty())
        return {"holds an empty list of custom fields"};
    const Json& first = fields.front();
    if (!first.is_object())
        return {"does not start with a custom field (a JSON object)"};
    std::vector<std::string> problems;
    for (const char* key : {"field_name", "display_name"}) {
        if (!member(first, key).is_string())
            problems.push_back(std::string("has no text \"") + key + "\" in its first custom field");
    }
    for (auto& problem : repeated_field_names(fields))
        problems.push_back(std::move(problem));
    return problems;
}

// The field goes into the list the saves send; its name, when it has one, counts as taken from
// now on.
void append_to_list(RunState& run, TakenNames& taken, Json field)
{
    if (const Json& name = member(field, "field_name"); name.is_string())
        taken.add(name.get<std::string>());
    if (!run.custom_field_list.is_array())
        run.custom_field_list = Json::array();
    run.custom_field_list.push_back(std::move(field));
}

// A field after the first keeps its name. One that the list holds already (the server's, or one
// this run added from an earlier file) is used as it is: a second copy would make the server
// refuse the whole list, and smart groups name it by that same name, so nothing needs
// rewriting. Its entry says so (existing) and is not counted as created. One without a text
// name (the preflight lets it pass) goes in unchanged and unrecorded: there is no name to check.
void add_further_field(RunState& run, TakenNames& taken, std::size_t index, const fs::path& file, Json field)
{
    const Json& name = member(field, "field_name");
    if (!name.is_string()) {
        append_to_list(run, taken, std::move(field));
        return;
    }
    const std::string text = name.get<std::string>();
    Json entry = {{"file", file_name_utf8(file)}, {"field_name", text}, {"new_field_name", text}};
    if (taken.check(text)) {
        entry["existing"] = true;
        log_text(run.log_view, "    Custom Field \"" + shown_text(text) + "\" exists already: it is used as it is");
    } else {
        if (const Json& display_name = member(field, "display_name"); display_name.is_string())
            entry["new_display_name"] = display_name;
        append_to_list(run, taken, std::move(field));
        log_text(run.log_view, "    Created new Custom Field: \"" + shown_text(text) + "\"");
    }
    run.record.note(index, Created::custom_fields, std::move(entry));
}

// The names the file's further fields will add to the list as they are: the first field's free
// name must not be one of them (a server holding N, and a file of N and N_1, would otherwise
// make its first field N_1 and take the second for it).
std::unordered_set<std::string> further_names(const Json& fields, const TakenNames& taken)
{
    std::unordered_set<std::string> names;
    for (std::size_t further = 1; further < fields.size(); ++further)
        if (const Json& name = member(fields[further], "field_name"); name.is_string())
            if (!taken.contains(name.get<std::string>()))
                names.insert(name.get<std::string>());
    return names;
}

// One custom-field file: its first field under a free name, the others under their own.
void add_custom_fields(RunState& run, TakenNames& taken, std::size_t index, const fs::path& file,
                       const std::string& collection)
{
    CollectionRecord& record = run.records.at(index);
    trace("Custom Field file: " + path_to_utf8(file));
    log_text(run.log_view, "    " + file_name_utf8(file));
    Json fields = load_pack_json(file, collection);
    if (const auto problems = custom_field_file_problems(fields); !problems.empty())
        throw RunError::in_collection(collection, file_name_utf8(file) + " " + problems.front());

    Json& first = fields.front();
    const std::string name = first["field_name"].get<std::string>();
    record.cf_name.push_back(name);
    const auto [free_name, free_display_name] =
        free_custom_field_name(taken, name, first["display_name"].get<std::string>(), further_names(fields, taken));
    first["field_name"] = free_name;
    first["display_name"] = free_display_name;
    append_to_list(run, taken, std::move(first));
    log_text(run.log_view, "    Created new Custom Field: \"" + shown_text(free_name) + "\"");
    record.new_cf_name.push_back(free_name);
    run.record.note(index, Created::custom_fields, {{"file", file_name_utf8(file)}, {"field_name", name},
                                                    {"new_field_name", free_name}, {"new_display_name", free_display_name}});

    for (std::size_t further = 1; further < fields.size(); ++further)
        add_further_field(run, taken, index, file, std::move(fields[further]));
}

void rewrite_smart_group_file(RunState& run, const CollectionRecord& record, const fs::path& file,
                              const std::string& collection)
{
    // A plan leaves the pack's files as they are.
    if (!run.acts())
        return;
    log_text(run.log_view, "\nSmart Group:");
    log_text(run.log_view, "    \"" + file_name_utf8(file) + "\"");
    const Result<std::string> read = read_pack_bytes(file);
    if (!read)
        throw RunError::in_collection(collection,
                                      "the smart group " + file_name_utf8(file) + " " + read.problem().text);
    try {
        rewrite_file_in_place(file, rewrite_smart_group_text(read.value(), record.cf_name, record.new_cf_name));
    } catch (const FileError& error) {
        throw RunError::in_collection(collection, "the smart group " + file_name_utf8(file) +
                                                      " could not be rewritten: " + error.what());
    }
}

// The internal names of the list as saved: what a later look at the server should find.
Json saved_field_names(const Json& custom_field_list)
{
    Json names = Json::array();
    for (const Json& field : custom_field_list)
        names.push_back(field.is_object() ? field.value("field_name", Json(nullptr)) : Json(nullptr));
    return names;
}

bool custom_fields_saved_before(const RunState& run, std::size_t index)
{
    return run.resumed && custom_field_save(*run.resumed, index) == Earlier::created;
}

// The stopped run saved the list, so the server's list now holds the fields under the names it
// chose: the names are taken from its record, and the list as the server gives it.
void take_over_custom_fields(RunState& run)
{
    for (std::size_t index = 0; index < run.collections.size(); ++index) {
        CollectionRecord& record = run.records.at(index);
        record.cf_name.clear();
        record.new_cf_name.clear();
        const Json& fields = run.resumed->entries(index, Created::custom_fields);
        std::vector<std::string> names;
        for (const Json& field : fields) {
            // A field after the first of its file kept its name, so its pair rewrites nothing.
            record.cf_name.push_back(field.value("field_name", std::string()));
            record.new_cf_name.push_back(field.value("new_field_name", std::string()));
            if (!is_true(field, "existing"))
                names.push_back("custom field \"" + record.new_cf_name.back() + "\"");
            run.record.resumed(index, Created::custom_fields, field);
        }
        if (fields.empty())
            continue;
        // An uninterrupted run says nothing of its saves, and the next pass writes under smart-group
        // headings: the save taken over is named here, with the fields it created.
        if (custom_fields_saved_before(run, index))
            names.push_back("the custom-field list saved");
        if (names.empty())
            continue;
        log_text(run.log_view, "\nCustom Fields");
        log_text(run.log_view, already_created_line(*run.resumed, names));
    }
}

// The list is complete before the first save and every collection saves it unchanged, so its
// text and its names are made once for the pass: with hundreds of packs the list holds
// thousands of fields, and making them anew for each save grew with the square of the packs.
struct SavedList {
    std::string text;
    std::size_t field_count = 0;
    Json names; // each field's internal name, in the list's order
};

// The server refused the list it was sent: the stop names where the fields it refused come
// from, since the list holds the fields of every collection, not only of the one whose save
// this was.
[[noreturn]] void refused_save(const RunState& run, const SavedList& saved, const ServerWrite& save,
                               const RunError& error)
{
    const ServerWrite::FailedAnswer& answer = save.failed_answer();
    if (!answer.status || !refuses_list_content(*answer.status))
        throw error;
    throw RunError(without_full_stop(error.what()) + ".  " +
                   refused_list_origin(answer.body, saved.names, run.record, run.collections));
}

void save_custom_fields(RunState& run, std::size_t index, std::optional<SavedList>& saved)
{
    if (custom_fields_saved_before(run, index)) {
        for (const Json& save : run.resumed->entries(index, Created::custom_field_saves))
            run.record.resumed(index, Created::custom_field_saves, save);
        return;
    }
    const auto& endpoint = url_requests::endpoints::save_custom_fields;
    if (!saved) {
        saved = SavedList{run.custom_field_list.dump(), run.custom_field_list.size(),
                          saved_field_names(run.custom_field_list)};
        run.record.saved_field_names(saved->names);
        // The saves send this text from now on; the list itself, every field of the server
        // (thousands on a large one), is needed no more.
        run.custom_field_list = Json::array();
    }
    run.trace("Posting: " + std::string(endpoint.path) + " " + std::string(endpoint.port) + " " + saved->text);
    ServerWrite save(run, index, Created::custom_field_saves, {{"field_count", saved->field_count}},
                     "saving the custom-field list");
    try {
        save.post_text(endpoint, saved->text);
    } catch (const RunError& error) {
        refused_save(run, *saved, save, error);
    }
    save.answered();
}

// The name a smart group file gives its group, as the plan shows it.
Json smart_group_name(const Json& group)
{
    return group.is_object() ? group.value("name", Json(nullptr)) : Json(nullptr);
}

// True when the stopped run created the group: it is taken over, not created again.
bool smart_group_taken_over(RunState& run, std::size_t index, const fs::path& file, const Json& group)
{
    if (!run.resumed)
        return false;
    const Json& earlier = run.resumed->entry_for_file(index, Created::smart_groups, file_name_utf8(file));
    const Json name = earlier.is_object() ? earlier.value("name", smart_group_name(group)) : smart_group_name(group);
    const std::string shown = "smart group \"" + log_value_text(name) + "\"";
    if (!taken_over(run, index, Created::smart_groups, earlier, "the " + shown + " from " + file_name_utf8(file)))
        return false;
    log_text(run.log_view, already_created_line(*run.resumed, {shown + " with ID: " + log_value_text(earlier.value("id", Json()))}));
    return true;
}

void create_smart_group(RunState& run, std::size_t index, const fs::path& file, const std::string& collection)
{
    log_text(run.log_view, "\nSmart Group:");
    const Json group = load_pack_json(file, collection);
    if (smart_group_taken_over(run, index, file, group))
        return;
    run.trace(group.dump());
    const std::string step = "creating the smart group from " + file_name_utf8(file);
    const Earlier earlier = run.resumed ? ResumedRun::write(run.resumed->entry_for_file(
                                              index, Created::smart_groups, file_name_utf8(file)))
                                        : Earlier::not_sent;
    ServerWrite write(run, index, Created::smart_groups,
                      {{"file", file_name_utf8(file)}, {"name", smart_group_name(group)}}, step, earlier);
    const Json answer = write.post_for_answer(url_requests::endpoints::create_smart_group, group);
    const Json& id = answer_member(answer, "id", collection, step);
    const Json& name = answer_member(answer, "name", collection, step);
    write.answered({{"id", id}, {"name", name}}, "the smart group \"" + log_value_text(name) + "\"");
    log_text(run.log_view,
             "    Created Smart Group \"" + log_value_text(name) + "\" with ID: " + log_value_text(id));
}

} // namespace

void custom_field_pass(RunState& run)
{
    if (run.resumed && custom_fields_saved(*run.resumed)) {
        take_over_custom_fields(run);
        return;
    }
    // One set for the whole pass, kept up to date as fields are added: a name used by an earlier
    // pack counts as taken, and the server's list is gathered once, not once per file.
    TakenNames taken(run.custom_field_list, "field_name");
    for (std::size_t index = 0; index < run.collections.size(); ++index) {
        CollectionRecord& record = run.records.at(index);
        record.cf_name.clear();
        record.new_cf_name.clear();
        const auto files = run.collection_files(index).matching(custom_field_pattern);
        if (files.empty())
            continue;
        log_text(run.log_view, "\nCustom Fields");
        for (const auto& file : files)
            add_custom_fields(run, taken, index, file, run.collections[index]);
    }
}

void smart_group_rewrite_pass(RunState& run)
{
    std::optional<SavedList> saved;
    for (std::size_t index = 0; index < run.collections.size(); ++index) {
        const std::string& collection = run.collections[index];
        if (const auto file = smart_group_file(run.collection_files(index)))
            rewrite_smart_group_file(run, run.records.at(index), *file, collection);
        // Every collection saves the whole list again, so the server gets it once per collection.
        if (saved || !run.custom_field_list.empty())
            save_custom_fields(run, index, saved);
    }
    // Nothing after the saves reads the list, even when every save was the stopped run's.
    run.custom_field_list = Json::array();
}

void smart_group_creation_pass(RunState& run)
{
    for (std::size_t index = 0; index < run.collections.size(); ++index) {
        run.trace("Creating Device Smart Group");
        if (const auto file = smart_group_file(run.collection_files(index)))
            create_smart_group(run, index, *file, run.collections[index]);
    }
}

void custom_field_plan_lines(const Json& collection, std::vector<std::string>& lines)
{
    for (const Json& field : plan_entries(collection, Created::custom_fields)) {
        const Json& new_name = member(field, "new_field_name");
        if (is_true(field, "existing")) {
            lines.push_back("    Custom field " + plan_shown(new_name) + " from " + plan_text(member(field, "file")) +
                            ": exists already, used as it is");
            continue;
        }
        std::string line = "    Custom field " + plan_shown(new_name) + ", display name " +
                           plan_shown(member(field, "new_display_name")) + ", from " +
                           plan_text(member(field, "file"));
        if (new_name != member(field, "field_name"))
            line += " (" + plan_shown(member(field, "field_name")) + " is taken)";
        lines.push_back(line);
    }
}

void custom_field_save_plan_lines(const Json& collection, std::vector<std::string>& lines)
{
    for (const Json& save : plan_entries(collection, Created::custom_field_saves))
        lines.push_back("    Custom-field list saved: " + plan_text(member(save, "field_count")) + " fields");
}

void smart_group_plan_lines(const Json& collection, std::vector<std::string>& lines)
{
    for (const Json& group : plan_entries(collection, Created::smart_groups))
        lines.push_back("    Smart group " + plan_shown(member(group, "name")) + " from " +
                        plan_text(member(group, "file")));
}

std::vector<FileProblem> check_custom_field_files(const FolderListing& collection_files)
{
    std::vector<FileProblem> problems;
    for (const auto& file : collection_files.matching(custom_field_pattern)) {
        const std::string name = file_name_utf8(file);
        const Result<Json> read = read_pack_json(file);
        if (!read) {
            problems.push_back({name, read.problem().text});
            continue;
        }
        for (const auto& problem : custom_field_file_problems(read.value()))
            problems.push_back({name, problem});
    }
    if (const auto file = smart_group_file(collection_files)) {
        const Result<Json> read = read_pack_json(*file);
        if (!read)
            problems.push_back({file_name_utf8(*file), read.problem().text});
        else if (!read.value().is_object())
            problems.push_back({file_name_utf8(*file), "does not hold a smart group (a JSON object)"});
    }
    return problems;
}

} // namespace engine
