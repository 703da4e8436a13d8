#include "engine/passes/queries_dashboards.h"

#include "common/json_members.h"
#include "common/path_text.h"
#include "common/trace.h"
#include "engine/base/log_text.h"
#include "engine/base/run_error.h"
#include "engine/base/text_forms.h"
#include "engine/base/whole_number.h"
#include "engine/base/workspace.h"
#include "engine/packs/pack_files.h"
#include "engine/passes/dashboard_repoint.h"
#include "engine/passes/run_state.h"
#include "engine/passes/server_answers.h"
#include "engine/passes/server_write.h"
#include "engine/record/plan_text.h"
#include "engine/record/run_record.h"
#include "modules/url_requests.h"
#include "platform/file_io.h"

#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace engine {

namespace {

std::string query_step(const fs::path& query_file)
{
    return "creating the inventory query from " + file_name_utf8(query_file);
}

// A query file as the server takes it: every member of the file, and the group it belongs to.
Json query_in_group(const fs::path& query_file, const Json& group_id, const std::string& collection)
{
    Json query = load_pack_json(query_file, collection);
    if (!query.is_object())
        throw RunError::in_collection(collection,
                                      file_name_utf8(query_file) + " is not an inventory query (a JSON object)");
    query["group"] = group_id;
    return query;
}

// The query's own name, as the plan shows it.
Json query_name(const Json& query)
{
    return query.is_object() ? query.value("name", Json(nullptr)) : Json(nullptr);
}

Json query_entry(const fs::path& query_file, const Json& query)
{
    const auto file_id = query_file_id(query);
    return {{"file", file_name_utf8(query_file)},
            {"file_id", file_id ? Json(*file_id) : Json(nullptr)},
            {"name", query_name(query)}};
}

const Json& earlier_entry(const RunState& run, std::size_t index, Created kind, const fs::path& file = {})
{
    if (!run.resumed)
        return json_null();
    return file.empty() ? run.resumed->entries(index, kind)
                        : run.resumed->entry_for_file(index, kind, file_name_utf8(file));
}

// One line for what the stopped run created of the collection in this pass.
void report_queries_taken_over(const RunState& run, std::size_t index, const std::vector<fs::path>& query_files)
{
    std::vector<std::string> items;
    const Json& group = earlier_entry(run, index, Created::query_group);
    if (ResumedRun::write(group) == Earlier::created)
        items.push_back(already_created_object("query group", group));
    for (const auto& query_file : query_files) {
        const Json& query = earlier_entry(run, index, Created::queries, query_file);
        if (ResumedRun::write(query) == Earlier::created)
            items.push_back(already_created_object("inventory query", query));
    }
    if (!items.empty())
        log_text(run.log_view, already_created_line(*run.resumed, items));
}

Json create_query_group(RunState& run, std::size_t index, const std::string& collection)
{
    const Json& earlier = earlier_entry(run, index, Created::query_group);
    if (taken_over(run, index, Created::query_group, earlier, "the query group \"" + collection + "\""))
        return earlier.value("id", Json());
    const std::string step = "creating the query group";
    ServerWrite write(run, index, Created::query_group, {{"name", collection}}, step, ResumedRun::write(earlier));
    const Json answer = write.post_for_answer(url_requests::endpoints::create_query_group, Json{{"name", collection}});
    const Json id = write.new_identifier(answer);
    write.answered({{"id", id}}, "the query group \"" + collection + "\"");
    return id;
}

// The dashboard output, as the log names it.
std::string dashboard_output_text(const fs::path& dashboard_file)
{
    return path_to_utf8(workspace().dashboards) + "/" + file_name_utf8(dashboard_file);
}

void write_dashboard(RunState& run, const fs::path& dashboard_file, const Json& dashboard,
                     const std::string& collection)
{
    const fs::path& folder = workspace().dashboards;
    const fs::path output = folder / dashboard_file.filename();
    try {
        std::error_code ignored;
        fs::create_directories(folder, ignored);
        write_file_whole(output, dashboard_json_text(dashboard));
    } catch (const FileError& error) {
        throw RunError::in_collection(collection, std::string("the dashboard file could not be written: ") + error.what());
    }
    log_text(run.log_view, "\n    Dashboard file created: " + dashboard_output_text(dashboard_file));
}

// The stopped run's entry for the query from this file, taken over by this run's record, when
// that run created it; nothing when the query is to be created now.
const Json* taken_over_query(RunState& run, std::size_t index, const fs::path& query_file, const Json& query)
{
    const Json& earlier = earlier_entry(run, index, Created::queries, query_file);
    const std::string object =
        "the inventory query \"" + log_value_text(query_name(query)) + "\" from " + file_name_utf8(query_file);
    return taken_over(run, index, Created::queries, earlier, object) ? &earlier : nullptr;
}

// The id of a query the stopped run created, which a dashboard is re-pointed to. A plan
// re-points nothing and shows the id as that run's record gives it.
Json dashboard_query_id(const RunState& run, const Json& earlier, const std::string& collection,
                        const std::string& step)
{
    if (!run.acts())
        return earlier.value("id", Json());
    return answer_identifier(earlier, "id", collection, step);
}

// The server's id of the query: the one the stopped run got, or the one of the query created now.
Json query_id(RunState& run, std::size_t index, const fs::path& query_file, const Json& query,
              const std::string& collection)
{
    const std::string step = query_step(query_file);
    if (const Json* earlier = taken_over_query(run, index, query_file, query))
        return dashboard_query_id(run, *earlier, collection, step);
    run.trace(query.dump());
    ServerWrite write(run, index, Created::queries, query_entry(query_file, query), step,
                      ResumedRun::write(earlier_entry(run, index, Created::queries, query_file)));
    const Json answer = write.post_for_answer(url_requests::endpoints::create_query, query);
    const Json server_id = write.new_identifier(answer);
    write.answered({{"id", server_id}}, "the inventory query \"" + log_value_text(query_name(query)) + "\" from " +
                                            file_name_utf8(query_file));
    return server_id;
}

// Every query created in the group, and the dashboard re-pointed from the files' numbers to the
// server's, one query after the other on the same dashboard.
void create_queries_for_dashboard(RunState& run, std::size_t index, const std::vector<fs::path>& query_files,
                                  const fs::path& dashboard_file, const Json& group_id,
                                  const std::string& collection)
{
    log_text(run.log_view, "\nDashboard:");
    // The dashboard file is the run's to write; a plan only records where it would go.
    Json dashboard = run.acts() ? load_pack_json(dashboard_file, collection) : Json();
    Json repointed = Json::array();
    for (const auto& query_file : query_files) {
        const Json query = query_in_group(query_file, group_id, collection);
        const auto file_id = query_file_id(query);
        if (!file_id)
            throw RunError::in_collection(collection, file_name_utf8(query_file) + " has no whole-number \"id\"");
        const Json server_id = query_id(run, index, query_file, query, collection);
        if (run.acts())
            repoint_dashboard(dashboard, *file_id, server_id.get<long long>());
        repointed.push_back({{"file_id", *file_id}, {"id", server_id}});
    }
    if (run.acts())
        write_dashboard(run, dashboard_file, dashboard, collection);
    run.record.note(index, Created::dashboards, {{"file", file_name_utf8(dashboard_file)},
                                                 {"output", dashboard_output_text(dashboard_file)},
                                                 {"queries", repointed}});
}

void create_queries(RunState& run, std::size_t index, const std::vector<fs::path>& query_files, const Json& group_id,
                    const std::string& collection)
{
    for (const auto& query_file : query_files) {
        const Json query = query_in_group(query_file, group_id, collection);
        if (taken_over_query(run, index, query_file, query))
            continue;
        const std::string step = query_step(query_file);
        ServerWrite write(run, index, Created::queries, query_entry(query_file, query), step,
                          ResumedRun::write(earlier_entry(run, index, Created::queries, query_file)));
        const Json answer = write.post_for_answer(url_requests::endpoints::create_query, query);
        const Json& name = answer_member(answer, "name", collection, step);
        write.answered({{"id", recorded_identifier(answer, "id")}, {"name", name}},
                       "the inventory query \"" + log_value_text(name) + "\" from " + file_name_utf8(query_file));
        log_text(run.log_view, "\n Inventory Query created: " + log_value_text(name));
    }
}

} // namespace

std::optional<long long> query_file_id(const Json& query)
{
    if (!query.is_object())
        return std::nullopt;
    const auto id = query.find("id");
    return id == query.end() ? std::nullopt : whole_number(*id);
}

void query_dashboard_pass(RunState& run)
{
    for (std::size_t index = 0; index < run.collections.size(); ++index) {
        const FolderListing& files = run.collection_files(index);
        const std::string& collection = run.collections[index];
        const auto query_files = files.matching(query_pattern);
        // A dashboard only makes sense with the queries it shows.
        if (query_files.empty())
            continue;
        const auto dashboard_files = files.matching(dashboard_pattern);

        log_text(run.log_view, "\nInventory Queries:");
        for (const auto& query_file : query_files)
            log_text(run.log_view, "    Inventory Query: " + file_name_utf8(query_file));
        if (run.resumed)
            report_queries_taken_over(run, index, query_files);
        const Json group_id = create_query_group(run, index, collection);
        if (!dashboard_files.empty())
            create_queries_for_dashboard(run, index, query_files, dashboard_files.front(), group_id, collection);
        else
            create_queries(run, index, query_files, group_id, collection);
    }
}

void query_dashboard_plan_lines(const Json& collection, std::vector<std::string>& lines)
{
    if (const Json& group = plan_entries(collection, Created::query_group); group.is_object())
        lines.push_back("    Query group " + plan_shown(member(group, "name")));
    for (const Json& query : plan_entries(collection, Created::queries))
        lines.push_back("    Inventory query " + plan_shown(member(query, "name")) + " from " +
                        plan_text(member(query, "file")) + " (ID in the pack: " +
                        plan_text(member(query, "file_id")) + ")");
    for (const Json& dashboard : plan_entries(collection, Created::dashboards)) {
        lines.push_back("    Dashboard " + plan_text(member(dashboard, "file")) + " written to " +
                        plan_text(member(dashboard, "output")) + ", its queries pointing to:");
        for (const Json& pair : member(dashboard, "queries"))
            lines.push_back("        ID " + plan_text(member(pair, "file_id")) + " -> " +
                            plan_text(member(pair, "id")));
    }
}

std::vector<FileProblem> check_query_dashboard_files(const FolderListing& collection_files)
{
    std::vector<FileProblem> problems;
    const auto query_files = collection_files.matching(query_pattern);
    // Without queries the pass reads nothing here, not even the dashboard.
    if (query_files.empty())
        return problems;
    // The query's own "id" is read only to re-point a dashboard at the new query.
    const auto dashboard_files = collection_files.matching(dashboard_pattern);
    const bool ids_read = !dashboard_files.empty();
    for (const auto& file : query_files) {
        const std::string name = file_name_utf8(file);
        const Result<Json> read = read_pack_json(file);
        if (!read)
            problems.push_back({name, read.problem().text});
        else if (!read.value().is_object())
            problems.push_back({name, "is not an inventory query (a JSON object)"});
        else if (ids_read && !query_file_id(read.value()))
            problems.push_back({name, "has no whole-number \"id\""});
    }
    if (!dashboard_files.empty()) {
        const std::string name = path_to_utf8(dashboard_files.front().filename());
        const Result<Json> read = read_pack_json(dashboard_files.front());
        if (!read)
            problems.push_back({name, read.problem().text});
        else if (!read.value().is_object())
            problems.push_back({name, "is not a dashboard (a JSON object)"});
    }
    return problems;
}

} // namespace engine
