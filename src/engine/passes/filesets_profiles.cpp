#include "engine/passes/filesets_profiles.h"

#include "common/json_members.h"
#include "common/path_text.h"
#include "common/trace.h"
#include "common/visible_text.h"
#include "engine/base/log_text.h"
#include "engine/base/run_error.h"
#include "engine/base/text_forms.h"
#include "engine/base/workspace.h"
#include "engine/packs/pack_files.h"
#include "engine/packs/refresh_uuid_plist.h"
#include "engine/passes/custom_field_names.h"
#include "engine/passes/run_state.h"
#include "engine/passes/server_answers.h"
#include "engine/passes/server_write.h"
#include "engine/record/plan_text.h"
#include "engine/record/resumed_payloads.h"
#include "engine/record/run_record.h"
#include "modules/url_requests.h"
#include "platform/file_io.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <string_view>

namespace fs = std::filesystem;
namespace endpoints = url_requests::endpoints;

namespace engine {

namespace {

fs::path deployment_template_file()
{
    return workspace().templates / "deployment.json";
}

// What the pass gathers for one collection; nothing carries over to the next.
struct CollectionWork {
    std::size_t index = 0;
    std::string name;
    Json group_name;              // null: none
    Json group_id;                // null: none
    Json id_list = Json::array(); // fileset identifiers (text), then profile identifiers (numbers)
};

void log(const RunState& run, const std::string& text)
{
    log_text(run.log_view, text);
}

[[noreturn]] void fail(const std::string& collection, const std::string& step, const std::string& reason,
                       std::optional<long> status = std::nullopt)
{
    throw RunError::in_collection(collection, step + " failed: " + reason, status);
}

// The modules' errors say what went wrong; the log line also says in which collection and step.
template <typename Action>
auto as_step(const std::string& collection, const std::string& step, Action&& action)
{
    try {
        return action();
    } catch (const url_requests::RequestError& error) {
        fail(collection, step, error.what());
    } catch (const FileError& error) {
        fail(collection, step, error.what());
    }
}

std::string quoted_name(const fs::path& path)
{
    return "\"" + file_name_utf8(path) + "\"";
}

const Json& payload_list_of(const RunState& run, const std::string& collection)
{
    const std::string step = "choosing a free fileset group name";
    if (!run.payload_list)
        fail(collection, step, "the server's payload list could not be fetched at the start of the run");
    const Json& list = *run.payload_list;
    if (!list.is_object() || !list.contains("results") || !list["results"].is_array())
        fail(collection, step, "the server's payload list has no \"results\" array");
    return list;
}

// The names of a payload list's results: one pass over a list of possibly hundreds of
// thousands of payloads, however many names are tried.
TakenNames payload_names_of(const Json& payload_list)
{
    static const Json no_payloads = Json::array();
    const auto results = payload_list.find("results");
    return TakenNames(results != payload_list.end() && results->is_array() ? *results : no_payloads, "name");
}

const TakenNames& payload_names(RunState& run, const std::string& collection)
{
    if (!run.payload_names)
        run.payload_names = payload_names_of(payload_list_of(run, collection));
    return *run.payload_names;
}

std::string path_segment(const std::string& text)
{
    // An identifier read from the Admin tool's output must not be able to change the path.
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// The group the Admin tool put the first fileset in is the fileset's parent on the server.
Json group_of_fileset(const std::string& collection, const std::string& fileset_id)
{
    const std::string step = "reading the imported fileset " + shown_text(fileset_id);
    const std::string below = "/" + path_segment(fileset_id);
    const url_requests::Fetched answer =
        as_step(collection, step, [&] { return url_requests::url_fetch(endpoints::read_payload, below); });
    const std::optional<Json>& fileset = answer.body;
    if (!fileset)
        fail(collection, step, answer.failure.empty() ? "the server gave no answer" : answer.failure, answer.status);
    // The group's id goes into the move and the deployment: null is no group, 0 none either.
    return answer_identifier_or_null(*fileset, "parent_id", collection, step);
}

// What the stopped run did with a fileset or a profile; for one it created, the entry with the id.
Earlier earlier_import(const RunState& run, const CollectionWork& work, Created kind, const fs::path& file, Json& entry)
{
    if (!run.resumed)
        return Earlier::not_sent;
    const std::string name = file_name_utf8(file);
    return kind == Created::filesets ? earlier_fileset(*run.resumed, work.index, name, entry)
                                     : earlier_profile(*run.resumed, work.index, name, entry);
}

// What the stopped run did with a fileset or profile: one it created is taken over with its id;
// one whose outcome the server's list cannot tell is announced, to be sent again.
Earlier resend(RunState& run, CollectionWork& work, Created kind, const fs::path& file)
{
    Json entry;
    switch (earlier_import(run, work, kind, file, entry)) {
    case Earlier::created:
        // The move takes fileset ids as text, as the Admin tool gives them.
        work.id_list.push_back(kind == Created::filesets && !entry["id"].is_string() ? Json(entry["id"].dump())
                                                                                     : entry["id"]);
        run.record.resumed(work.index, kind, std::move(entry));
        return Earlier::created;
    case Earlier::unknown:
        announce_made_again(run, (kind == Created::filesets ? "the fileset " : "the profile ") + quoted_name(file),
                            payload_list_cannot_tell);
        return Earlier::unknown;
    case Earlier::not_sent:
        break;
    }
    return Earlier::not_sent;
}

// The group the stopped run chose keeps its name, so the remaining filesets join it. Returns
// whether that run created it (it imported a fileset into it).
bool choose_fileset_group(RunState& run, CollectionWork& work, const std::vector<fs::path>& filesets)
{
    // The id of a group this run creates, until the server names it: a plan's stays "new".
    const Json new_group_id = run.acts() ? Json(nullptr) : Json(new_id);
    const Json earlier = run.resumed ? run.resumed->entries(work.index, Created::fileset_group) : Json();
    if (earlier.is_object() && earlier.value("name", Json()).is_string())
        work.group_name = earlier["name"];
    else
        work.group_name = fileset_group_name(payload_names(run, work.name), work.name);
    bool created_before = false;
    for (const fs::path& fileset : filesets) {
        Json entry;
        created_before = created_before || earlier_import(run, work, Created::filesets, fileset, entry) == Earlier::created;
    }
    if (created_before) {
        work.group_id = earlier.value("id", Json());
        run.record.resumed(work.index, Created::fileset_group, {{"name", work.group_name}, {"id", work.group_id}});
    } else {
        work.group_id = new_group_id;
        run.record.note(work.index, Created::fileset_group, {{"name", work.group_name}, {"id", new_group_id}});
    }
    return created_before;
}

// The group the Admin tool put the first fileset in is the fileset's parent on the server. A
// plan imports nothing and reads nothing back: the group keeps the id it was chosen with, "new"
// where the stopped run did not learn it.
void read_group_id(RunState& run, CollectionWork& work, bool group_created_before)
{
    if (!run.acts()) {
        if (work.group_id.is_null())
            work.group_id = new_id;
        return;
    }
    if (!work.id_list.empty())
        work.group_id = group_of_fileset(work.name, work.id_list.front().get<std::string>());
    if (group_created_before)
        run.record.update_resumed(work.index, Created::fileset_group, {{"id", work.group_id}});
    else
        run.record.update(work.index, Created::fileset_group, {{"id", work.group_id}});
}

void import_filesets(RunState& run, CollectionWork& work, const std::vector<fs::path>& filesets)
{
    log(run, "\nFilesets:");
    const bool group_created_before = choose_fileset_group(run, work, filesets);
    run.trace("Uploading Filesets");
    log(run, "    INFO: Uploading Filesets can be lengthy.  Please be patient...\n");
    for (const fs::path& fileset : filesets) {
        const Earlier earlier = resend(run, work, Created::filesets, fileset);
        if (earlier == Earlier::created)
            continue;
        log(run, "    Fileset: " + quoted_name(fileset));
        ServerWrite write(run, work.index, Created::filesets, {{"file", file_name_utf8(fileset)}},
                          "importing fileset " + quoted_name(fileset), earlier);
        work.id_list.push_back(write.import_fileset(fileset, work.group_name.get<std::string>()));
        write.answered({{"id", work.id_list.back()}});
    }
    read_group_id(run, work, group_created_before);
}

// The ids of the server's payloads that bear this name already, as the run's payload list shows.
Json profiles_named(const RunState& run, const std::string& name)
{
    Json ids = Json::array();
    if (!run.payload_list || !run.payload_list->is_object())
        return ids;
    const auto results = run.payload_list->find("results");
    if (results == run.payload_list->end() || !results->is_array())
        return ids;
    for (const Json& payload : *results)
        if (payload.is_object() && payload.value("name", Json()) == name && payload.contains("id"))
            ids.push_back(payload["id"]);
    return ids;
}

void upload_profiles(RunState& run, CollectionWork& work, const std::vector<fs::path>& profiles)
{
    log(run, "\nProfiles:");
    for (const fs::path& profile : profiles) {
        const Earlier earlier = resend(run, work, Created::profiles, profile);
        if (earlier == Earlier::created)
            continue;
        // A plan leaves the profile as the pack gave it.
        const std::string uuid =
            run.acts() ? as_step(work.name, "refreshing the UUID of profile " + quoted_name(profile),
                                 [&] { return refresh_uuid_plist(profile); })
                       : std::string();
        const std::string step = "uploading profile " + quoted_name(profile);
        // Should its answer never come, its name finds it in the server's list, among payloads
        // not named so now.
        ServerWrite write(run, work.index, Created::profiles,
                          {{"file", file_name_utf8(profile)},
                           {"payload_uuid", uuid},
                           {"named_alike_before", profiles_named(run, file_name_utf8(profile))}},
                          step, earlier);
        // The profile upload is tried once, and an error answer stops the run at this profile.
        const Json answer = write.post_file_for_answer(endpoints::upload_profile, profile, file_name_utf8(profile));
        const Json id = write.new_identifier(answer);
        write.answered({{"id", id}});
        log(run, "    Profile: " + quoted_name(profile));
        work.id_list.push_back(id);
    }
}

// A single write of the collection that the stopped run got an answer to; object: as in
// taken_over, what the log names when the write is sent again.
bool done_before(RunState& run, const CollectionWork& work, Created kind, const std::string& object = {})
{
    const Json& earlier = run.resumed ? run.resumed->entries(work.index, kind) : json_null();
    return taken_over(run, work.index, kind, earlier, object);
}

void move_to_group(RunState& run, const CollectionWork& work)
{
    // Moving again would do no harm, but the stopped run's move needs no repeat.
    if (done_before(run, work, Created::move))
        return;
    log(run, "\nMoving Filesets and Profiles to Fileset Group");
    log(run, "    Fileset Group name: " + log_value_text(work.group_name) + " and ID: " + log_value_text(work.group_id));
    const Json body = bulk_move_body(work.group_id, work.id_list);
    ServerWrite write(run, work.index, Created::move, body, "moving the filesets and profiles into the fileset group");
    write.post(endpoints::move_payloads, body);
    write.answered();
    // Said once the server has taken the move.
    log(run, "    Fileset and Profile IDs moved: " + id_list_text(work.id_list));
}

// The run reads nothing from the deployment's answer, but an administrator looks for the
// deployment afterwards: its id, when the answer carries one as a whole number, goes into the
// record. Nothing sends it on, so an id of another type is only left out.
Json id_in_answer(const std::string& body)
{
    if (const Json id = recorded_identifier(parse_json_or_discarded(body), "id"); !id.is_null())
        return Json{{"id", id}};
    return Json::object();
}

bool is_group(const Json& group_id)
{
    return !group_id.is_null() && group_id != Json(0);
}

// The template as a deployment object, or why it is not one.
Result<Json> read_deployment_template(const fs::path& file)
{
    Result<Json> read = read_pack_json(file);
    if (!read)
        return read;
    const Json& deployment = read.value();
    if (!deployment.is_object())
        return Problem("is not a JSON object");
    if (!(deployment.contains("payloads") && deployment["payloads"].is_array()))
        return Problem("has no \"payloads\" array");
    return read;
}

void create_deployment(RunState& run, const CollectionWork& work)
{
    if (done_before(run, work, Created::deployment, "the deployment \"" + work.name + "\""))
        return;
    // done_before has announced it; its entry is marked once it is sent again.
    const Earlier earlier =
        run.resumed ? ResumedRun::write(run.resumed->entries(work.index, Created::deployment)) : Earlier::not_sent;
    const std::string step = "creating the deployment";
    log(run, "\nDeployment:");
    // Read for every deployment, so that nothing of one collection's deployment reaches the next.
    const fs::path file = deployment_template_file();
    Result<Json> read = read_deployment_template(file);
    if (!read)
        fail(work.name, step, "the deployment template " + path_to_utf8(file) + " " + read.problem().text);
    Json& deployment = read.value();
    deployment["name"] = work.name;
    deployment["payloads"].push_back(work.group_id);
    ServerWrite write(run, work.index, Created::deployment, {{"name", work.name}, {"fileset_group_id", work.group_id}},
                      step, earlier);
    const url_requests::PostResult result = write.post(endpoints::create_deployment, deployment);
    write.answered(id_in_answer(result.body), "the deployment \"" + work.name + "\"");
    // Said once the server has taken the deployment: a refused one gets the run's stop line only.
    log(run, "    Created Deployment with Fileset Group ID: " + log_value_text(work.group_id));
    log(run, "    No devices assigned with Deployment \"" + work.name + "\"");
}

// One line for what the stopped run created of the collection in this pass.
void report_imports_taken_over(const RunState& run, const CollectionWork& work, const std::vector<fs::path>& filesets,
                               const std::vector<fs::path>& profiles)
{
    std::vector<std::string> items;
    const Json& group = run.resumed->entries(work.index, Created::fileset_group);
    for (const auto& [kind, files] : {std::pair{Created::filesets, &filesets}, std::pair{Created::profiles, &profiles}})
        for (const fs::path& file : *files) {
            Json entry;
            if (earlier_import(run, work, kind, file, entry) != Earlier::created)
                continue;
            if (items.empty() && kind == Created::filesets)
                items.push_back("fileset group \"" + log_value_text(group.value("name", Json())) + "\"");
            items.push_back(std::string(kind == Created::filesets ? "fileset " : "profile ") + quoted_name(file) +
                            " with ID: " + log_value_text(entry.value("id", Json())));
        }
    if (ResumedRun::write(run.resumed->entries(work.index, Created::move)) == Earlier::created)
        items.push_back("the move into the fileset group");
    if (ResumedRun::write(run.resumed->entries(work.index, Created::deployment)) == Earlier::created)
        items.push_back("deployment \"" + work.name + "\"");
    if (!items.empty())
        log(run, already_created_line(*run.resumed, items));
}

void process_collection(RunState& run, CollectionWork& work)
{
    const FolderListing& files = run.collection_files(work.index);
    const auto filesets = files.matching(fileset_pattern);
    const auto profiles = files.matching(profile_pattern);
    if (run.resumed)
        report_imports_taken_over(run, work, filesets, profiles);
    if (!filesets.empty())
        import_filesets(run, work, filesets);

    run.trace("Uploading Profiles");
    if (!profiles.empty())
        upload_profiles(run, work, profiles);

    if (filesets.empty() && profiles.empty())
        return;
    move_to_group(run, work);
    if (is_group(work.group_id))
        create_deployment(run, work);
}

} // namespace

std::string fileset_group_name(const Json& payload_list, const std::string& collection_name)
{
    return fileset_group_name(payload_names_of(payload_list), collection_name);
}

std::string fileset_group_name(const TakenNames& payload_names, const std::string& collection_name)
{
    std::string candidate = collection_name;
    for (int counter = 1; payload_names.check(candidate); ++counter)
        candidate = collection_name + " " + std::to_string(counter);
    return candidate;
}

Json bulk_move_body(const Json& group_id, const Json& id_list)
{
    Json body = Json::object();
    body["parent_id"] = group_id;
    body["items"] = id_list;
    return body;
}

void fileset_profile_pass(RunState& run)
{
    for (std::size_t index = 0; index < run.collections.size(); ++index) {
        CollectionWork work;
        work.index = index;
        work.name = run.collections[index];
        process_collection(run, work);
    }
}

void fileset_profile_plan_lines(const Json& collection, std::vector<std::string>& lines)
{
    if (const Json& group = plan_entries(collection, Created::fileset_group); group.is_object())
        lines.push_back("    Fileset group " + plan_shown(member(group, "name")));
    for (const Json& fileset : plan_entries(collection, Created::filesets))
        lines.push_back("    Fileset " + plan_text(member(fileset, "file")));
    for (const Json& profile : plan_entries(collection, Created::profiles))
        lines.push_back("    Profile " + plan_text(member(profile, "file")));
    if (const Json& move = plan_entries(collection, Created::move); move.is_object())
        lines.push_back("    Move of " + std::to_string(member(move, "items").size()) + " filesets and profiles " +
                        (member(move, "parent_id").is_null() ? "out of any fileset group"
                                                                  : "into the fileset group"));
    if (const Json& deployment = plan_entries(collection, Created::deployment); deployment.is_object())
        lines.push_back("    Deployment " + plan_shown(member(deployment, "name")) + " of the fileset group");
}

std::vector<FileProblem> check_fileset_profile_files(const FolderListing& collection_files)
{
    std::vector<FileProblem> problems;
    for (const fs::path& profile : collection_files.matching(profile_pattern)) {
        if (fs::is_directory(profile))
            problems.push_back({file_name_utf8(profile), "is a folder, not a profile file"});
        else if (auto problem = check_profile(profile))
            problems.push_back(std::move(*problem));
    }
    return problems;
}

std::vector<FileProblem> check_fileset_group_name(const std::string& collection)
{
    if (!collection.starts_with('-'))
        return {};
    return {{"", "has the collection folder \"" + collection +
                     "\", whose name begins with \"-\" and would be read by the Zenthora Admin tool as an "
                     "option; rename the folder"}};
}

std::vector<FileProblem> check_deployment_template()
{
    return check_deployment_template(deployment_template_file());
}

std::vector<FileProblem> check_deployment_template(const fs::path& template_file)
{
    const Result<Json> deployment = read_deployment_template(template_file);
    if (deployment)
        return {};
    return {{path_to_utf8(template_file), deployment.problem().text}};
}

} // namespace engine
