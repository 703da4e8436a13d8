/*
 * Takes the collections of a run one after another: filesets are imported through the Admin tool
 * into a group with a free name, profiles are posted over HTTP, all their ids are moved into the
 * group by one request, and the group gets a deployment. The order matters, because the group's id
 * is known only after a fileset has been imported and read back, and the move and the deployment
 * both need it. Requests that create or move something are recorded as sent before the call and as
 * answered after it, so an interrupted step stays visible in the record. The planning function
 * writes entries of the same shape without sending anything, and the check functions look only at
 * local files.
 */
#include "engine/filesets_profiles.h"

#include "common/file_io.h"
#include "common/path_text.h"
#include "common/trace.h"
#include "engine/custom_fields.h"
#include "engine/pack_files.h"
#include "engine/refresh_uuid_plist.h"
#include "engine/run_driver.h"
#include "engine/run_record.h"
#include "engine/server_answers.h"
#include "engine/text_forms.h"
#include "engine/workspace.h"
#include "modules/url_requests.h"
#include "modules/zenthora_admin.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <string_view>

namespace fs = std::filesystem;
namespace endpoints = url_requests::endpoints;

namespace main_app {

namespace {

// What the pass gathers for one collection; nothing carries over to the next.
struct CollectionWork {
    std::size_t index = 0;
    std::string name;
    fs::path folder;
    Json group_name;              // null: none
    Json group_id;                // null: none
    Json id_list = Json::array(); // fileset identifiers (text), then profile identifiers (numbers)
};

void log(const RunState& run, const std::string& text)
{
    log_text(run.log_view, text);
}

// The text reads like "Collection Lab: creating the deployment failed: " and then the reason.
// Since it never returns, callers may use a value they have just checked without an else branch.
[[noreturn]] void fail(const std::string& collection, const std::string& step, const std::string& reason)
{
    throw RunError("Collection " + collection + ": " + step + " failed: " + reason);
}

// The modules' errors say what went wrong; the log line also says in which collection and step.
template <typename Action>
auto as_step(const std::string& collection, const std::string& step, Action&& action)
{
    // The action's own result is passed on, and an action that returns nothing works too.
    // Exceptions of other types leave unchanged, without the collection and step.
    try {
        return action();
    } catch (const zenthora_admin::AdminError& error) {
        fail(collection, step, error.what());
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

std::string server_dns()
{
    return url_requests::state().server_dns.value_or("");
}

// A server answer shown in an error message, kept to one readable line.
std::string answer_text(const Json& answer)
{
    constexpr std::size_t longest = 300;
    // Invalid UTF-8 is replaced instead of making dump throw, which would hide the error being
    // reported.
    std::string text = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
    // The limit counts bytes: an answer of 301 bytes is shown as its first 300 followed by "...".
    if (text.size() > longest)
        text = text.substr(0, longest) + "...";
    return text;
}

// Called only for a collection that has filesets, so a run with profiles alone can do without the
// list. The reference points into the run's own list and holds only while that list stays in
// place.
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

// A slash is encoded too: "a/b" becomes "a%2Fb" and stays one segment.
std::string path_segment(const std::string& text)
{
    // An identifier read from the Admin tool's output must not be able to change the path.
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// The group the Admin tool put the first fileset in is the fileset's parent on the server.
Json group_of_fileset(const std::string& collection, const std::string& fileset_id)
{
    const std::string step = "reading the imported fileset " + fileset_id;
    const std::string path = std::string(endpoints::read_payload.path) + "/" + path_segment(fileset_id);
    const auto fileset = as_step(collection, step, [&] { return url_requests::url_get(path, endpoints::read_payload.port); });
    if (!fileset)
        fail(collection, step, "the server gave no answer");
    // A "parent_id" that is present but null passes this test. It is returned as it is, and
    // is_group later keeps such a group from being deployed.
    if (!fileset->is_object() || !fileset->contains("parent_id"))
        fail(collection, step, "the server's answer has no \"parent_id\": " + answer_text(*fileset));
    return (*fileset)["parent_id"];
}

void import_filesets(RunState& run, CollectionWork& work, const std::vector<fs::path>& filesets)
{
    log(run, "\nFilesets:");
    work.group_name = fileset_group_name(payload_list_of(run, work.name), work.name);
    // The name is recorded before the first import, with a null id that the update at the end
    // fills in. If an import fails in between, the record still names the group.
    run.record.note(work.index, Created::fileset_group, {{"name", work.group_name}, {"id", nullptr}});
    trace("Uploading Filesets");
    log(run, "    INFO: Uploading Filesets can be lengthy.  Please be patient...\n");
    // The number 0 means no group, as is_group reads it, until the server has told the real id.
    work.group_id = 0;
    for (const fs::path& fileset : filesets) {
        log(run, "    Fileset: " + quoted_name(fileset));
        run.record.sent(work.index, Created::filesets, {{"file", file_name_utf8(fileset)}});
        // The id is appended only when the import returns. If it throws, the record keeps a sent
        // entry for this file with no answer.
        work.id_list.push_back(as_step(work.name, "importing fileset " + quoted_name(fileset), [&] {
            return zenthora_admin::upload_fileset(server_dns(), fileset, work.group_name.get<std::string>());
        }));
        run.record.answered(work.index, Created::filesets, {{"id", work.id_list.back()}});
    }
    // One fileset is enough to find the group, since all were imported under the same group name.
    // The front of the list is a fileset because profile ids are appended only afterwards.
    if (!work.id_list.empty())
        work.group_id = group_of_fileset(work.name, work.id_list.front().get<std::string>());
    run.record.update(work.index, Created::fileset_group, {{"id", work.group_id}});
}

void upload_profiles(RunState& run, CollectionWork& work, const std::vector<fs::path>& profiles)
{
    log(run, "\nProfiles:");
    for (const fs::path& profile : profiles) {
        // The refresh works on the file that the post below sends, so it has to come first.
        as_step(work.name, "refreshing the UUID of profile " + quoted_name(profile), [&] { refresh_uuid_plist(profile); });
        const std::string step = "uploading profile " + quoted_name(profile);
        run.record.sent(work.index, Created::profiles, {{"file", file_name_utf8(profile)}});
        const auto answer = as_step(work.name, step, [&] {
            return url_requests::url_post(endpoints::upload_profile.path, endpoints::upload_profile.port, std::nullopt,
                                          profile, file_name_utf8(profile), true);
        });
        if (!answer)
            fail(work.name, step, "the server gave no answer");
        const Json id = answer_member(*answer, "id", work.name, step);
        run.record.answered(work.index, Created::profiles, {{"id", id}});
        log(run, "    Profile: " + quoted_name(profile));
        // Profile ids join the same list behind the fileset ids, so that a single move covers
        // both.
        work.id_list.push_back(id);
    }
}

// Also runs for a collection with profiles alone. The group id is then still null, and the request
// carries a null "parent_id".
void move_to_group(RunState& run, const CollectionWork& work)
{
    log(run, "\nMoving Filesets and Profiles to Fileset Group");
    log(run, "    Fileset Group name: " + log_value_text(work.group_name) + " and ID: " + log_value_text(work.group_id));
    log(run, "    Fileset and Profile IDs moved: " + id_list_text(work.id_list));
    // One body is both recorded and posted, so the record shows exactly what was asked of the
    // server.
    const Json body = bulk_move_body(work.group_id, work.id_list);
    run.record.sent(work.index, Created::move, body);
    post_without_answer(endpoints::move_payloads, body, work.name,
                        "moving the filesets and profiles into the fileset group");
    run.record.answered(work.index, Created::move);
}

// Null comes from a collection without filesets or from a fileset whose parent is null; 0 is the
// starting value of import_filesets.
bool is_group(const Json& group_id)
{
    return !group_id.is_null() && group_id != Json(0);
}

// The template as a deployment object, or why it is not one.
PackJson read_deployment_template(const fs::path& file)
{
    // The first problem found is kept: a file that could not be read or parsed keeps that reason,
    // and "payloads" is looked for only in an object.
    PackJson read = read_pack_json(file);
    if (read.problem.empty() && !read.value.is_object())
        read.problem = "is not a JSON object";
    else if (read.problem.empty() && !(read.value.contains("payloads") && read.value["payloads"].is_array()))
        read.problem = "has no \"payloads\" array";
    return read;
}

void create_deployment(RunState& run, const CollectionWork& work)
{
    const std::string step = "creating the deployment";
    log(run, "\nDeployment:");
    log(run, "    Created Deployment with Fileset Group ID: " + log_value_text(work.group_id));
    // Read for every deployment, so that nothing of one collection's deployment reaches the next.
    const fs::path file = workspace().templates / "deployment.json";
    PackJson deployment = read_deployment_template(file);
    if (!deployment.problem.empty())
        fail(work.name, step, "the deployment template " + path_to_utf8(file) + " " + deployment.problem);
    // The template's own name is replaced, but its payloads stay and the group is added behind
    // them: [5] with group 12 becomes [5, 12].
    deployment.value["name"] = work.name;
    deployment.value["payloads"].push_back(work.group_id);
    log(run, "    No devices assigned with Deployment \"" + work.name + "\"");
    run.record.sent(work.index, Created::deployment, {{"name", work.name}, {"fileset_group_id", work.group_id}});
    post_without_answer(endpoints::create_deployment, deployment.value, work.name, step);
    run.record.answered(work.index, Created::deployment);
}

// Filesets go first because they set the group id that the move and the deployment use. Each kind
// is optional, and a collection with neither sends nothing.
void process_collection(RunState& run, CollectionWork& work)
{
    const auto filesets = list_matching(work.folder, "*.fileset");
    if (!filesets.empty())
        import_filesets(run, work, filesets);

    trace("Uploading Profiles");
    const auto profiles = list_matching(work.folder, "*.mobileconfig");
    if (!profiles.empty())
        upload_profiles(run, work, profiles);

    if (filesets.empty() && profiles.empty())
        return;
    move_to_group(run, work);
    // Profiles without filesets have been moved by now but have no group to deploy.
    if (is_group(work.group_id))
        create_deployment(run, work);
}

} // namespace

// Finds the first name not yet in the payload list. If "Lab" and "Lab 1" are taken, the result is
// "Lab 2".
std::string fileset_group_name(const Json& payload_list, const std::string& collection_name)
{
    static const Json no_payloads = Json::array();
    const auto results = payload_list.find("results");
    // A list without a "results" array counts as empty. The fallback is a static object so that
    // the reference stays valid and neither list is copied.
    const Json& payloads = results != payload_list.end() && results->is_array() ? *results : no_payloads;

    std::string candidate = collection_name;
    // The number is always added to the collection's own name, not to the last candidate, so "Lab
    // 1 2" cannot arise from "Lab".
    for (int counter = 1; name_check(payloads, candidate, "name"); ++counter)
        candidate = collection_name + " " + std::to_string(counter);
    return candidate;
}

// Shared by the real move and the plan, which keeps their record entries alike.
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
        // Made afresh in each round, so ids and group of one collection cannot be moved or
        // deployed with the next.
        CollectionWork work;
        work.index = index;
        work.name = run.collections[index];
        work.folder = run.collection_folder(index);
        process_collection(run, work);
    }
}

// Follows the steps of process_collection, with new_id in each place where the run would have an
// id from the server. It needs the payload list as well, and fails without it when a collection
// has filesets.
void plan_filesets_profiles(RunState& run)
{
    for (std::size_t index = 0; index < run.collections.size(); ++index) {
        const std::string& name = run.collections[index];
        const fs::path folder = run.collection_folder(index);
        const auto filesets = list_matching(folder, "*.fileset");
        const auto profiles = list_matching(folder, "*.mobileconfig");
        Json items = Json::array();
        if (!filesets.empty())
            run.record.note(index, Created::fileset_group,
                            {{"name", fileset_group_name(payload_list_of(run, name), name)}, {"id", new_id}});
        // The pairs hold pointers, so the file lists are not copied. Filesets come before
        // profiles, as in the run.
        for (const auto& [kind, files] : {std::pair{Created::filesets, &filesets}, std::pair{Created::profiles, &profiles}})
            for (const fs::path& file : *files) {
                run.record.planned(index, kind, {{"file", file_name_utf8(file)}, {"id", new_id}});
                // One placeholder for each file: two filesets and a profile give a move of three
                // items.
                items.push_back(new_id);
            }
        if (items.empty())
            continue;
        // Without filesets there is no group, so the planned move has a null parent, like the real
        // one.
        const Json group_id = filesets.empty() ? Json(nullptr) : Json(new_id);
        run.record.planned(index, Created::move, bulk_move_body(group_id, items));
        // The run deploys only a group the Admin tool reports; a plan expects it to.
        if (!filesets.empty())
            run.record.planned(index, Created::deployment, {{"name", name}, {"fileset_group_id", new_id}});
    }
}

std::vector<FileProblem> check_fileset_profile_files(const fs::path& collection_folder)
{
    std::vector<FileProblem> problems;
    for (const fs::path& profile : list_matching(collection_folder, "*.mobileconfig")) {
        // The name pattern matches folders as well, so they are sorted out before check_profile is
        // given the path.
        if (fs::is_directory(profile))
            problems.push_back({file_name_utf8(profile), "is a folder, not a profile file"});
        else if (auto problem = check_profile(profile))
            problems.push_back(std::move(*problem));
    }
    return problems;
}

std::vector<FileProblem> check_deployment_template(const fs::path& template_file)
{
    // Uses the same reader as create_deployment, so the template is judged by the same tests
    // before a run and during it. An empty result means no problem.
    const PackJson deployment = read_deployment_template(template_file);
    if (deployment.problem.empty())
        return {};
    return {{path_to_utf8(template_file), deployment.problem}};
}

} // namespace main_app
