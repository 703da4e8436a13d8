// The preflight: every file a pass will read is checked before anything is sent, so a broken
// pack stops the run while the server is still untouched. Each pass supplies the checks of its
// own files; this file runs them over every collection and words the report.
#include "engine/preflight.h"

#include "common/path_text.h"
#include "engine/custom_fields.h"
#include "engine/filesets_profiles.h"
#include "engine/queries_dashboards.h"
#include "engine/run_state.h"
#include "engine/workspace.h"

namespace fs = std::filesystem;

namespace main_app {

namespace {

using Check = std::vector<FileProblem> (*)(const FolderListing& collection_files);

constexpr Check collection_checks[] = {
    check_custom_field_files,
    check_fileset_profile_files,
    check_query_dashboard_files,
};

constexpr const char* deployment_template = "deployment.json";
constexpr std::string_view fileset_pattern = "*.fileset";

fs::path folder_of(const std::string& collection)
{
    return workspace().extracted / utf8_to_path(collection);
}

std::string problem_line(const PackProblem& problem)
{
    const FileProblem& detail = problem.detail;
    if (problem.pack.empty())
        return "    " + detail.file + " " + detail.problem;
    if (detail.file.empty())
        return "    Pack " + problem.pack + " " + detail.problem;
    return "    Pack " + problem.pack + ": " + detail.file + " " + detail.problem;
}

} // namespace

std::vector<PackProblem> preflight(const RunState& run)
{
    std::vector<PackProblem> problems = run.archive_problems;
    bool any_filesets = false;
    for (std::size_t index = 0; index < run.collections.size(); ++index) {
        const std::string& collection = run.collections[index];
        const FolderListing files(folder_of(collection));
        for (const Check check : collection_checks)
            for (FileProblem& problem : check(files))
                problems.push_back({run.packs[index], std::move(problem)});
        const bool has_filesets = !files.matching(fileset_pattern).empty();
        // The fileset group is named after the collection and handed to the Admin tool as the
        // value of an option, where a leading "-" would be read as another option.
        if (has_filesets && collection.starts_with('-'))
            problems.push_back({run.packs[index],
                                {"", "has the collection folder \"" + collection +
                                         "\", whose name begins with \"-\" and would be read by the Zenthora "
                                         "Admin tool as an option; rename the folder"}});
        any_filesets = any_filesets || has_filesets;
    }
    // Only a fileset group gets a deployment, and only a deployment reads the template.
    if (any_filesets)
        for (FileProblem& problem : check_deployment_template(workspace().templates / deployment_template))
            problems.push_back({"", std::move(problem)});
    return problems;
}

std::vector<std::string> preflight_report(const std::vector<PackProblem>& problems)
{
    std::vector<std::string> lines{"\nThe collection packs were not uploaded because of these problems:"};
    for (const auto& problem : problems)
        lines.push_back(problem_line(problem));
    lines.push_back("Nothing was created on the server.  Please correct the packs and re-trigger upload");
    return lines;
}

} // namespace main_app
