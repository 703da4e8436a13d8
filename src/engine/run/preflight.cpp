// The preflight: every file a pass will read is checked before anything is sent, so a broken
// pack stops the run while the server is still untouched. Each kind of member supplies the checks
// of its own files (member_kinds.h); this file runs them over every collection and words the
// report.
#include "engine/run/preflight.h"

#include "common/path_text.h"
#include "engine/base/workspace.h"
#include "engine/passes/member_kinds.h"
#include "engine/passes/run_state.h"

namespace fs = std::filesystem;

namespace engine {

namespace {

// The name is UTF-8 text, so it is converted explicitly: a path built from a plain string may be
// read in another encoding on Windows.
fs::path folder_of(const std::string& collection)
{
    return workspace().extracted / utf8_to_path(collection);
}

// Takes one of three forms, by which names are filled in. With pack "A.zip" and file "b.json" the
// line starts "Pack A.zip: b.json"; without the file it starts "Pack A.zip"; without the pack it
// starts with the file.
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

std::vector<CollectionProblem> collection_problems(const FolderListing& files, const std::string& collection)
{
    std::vector<CollectionProblem> problems;
    const std::span<const MemberKind> kinds = member_kinds();
    // All kinds check their files before any kind checks the name, so the file problems come first
    // in the list.
    for (const MemberKind& kind : kinds)
        if (kind.check_files)
            for (FileProblem& problem : kind.check_files(files))
                problems.push_back({&kind, std::move(problem)});
    for (const MemberKind& kind : kinds) {
        // The folder's name matters to a kind only when the collection holds a file matching its
        // marker. A name that one kind could not use is no problem for a collection without such
        // files.
        if (kind.marker.empty() || !kind.check_collection_name || files.matching(kind.marker).empty())
            continue;
        for (FileProblem& problem : kind.check_collection_name(collection))
            problems.push_back({&kind, std::move(problem)});
    }
    return problems;
}

std::vector<PackProblem> preflight(const RunState& run)
{
    // Packs that failed to extract have no entry in run.collections, so the loop below cannot
    // report them; their problems are taken over here.
    std::vector<PackProblem> problems = run.archive_problems;
    const std::span<const MemberKind> kinds = member_kinds();
    // One flag for each row of member_kinds, under the same index, set once any collection has a
    // file matching that kind's marker.
    std::vector<bool> marked_anywhere(kinds.size(), false);
    for (std::size_t index = 0; index < run.collections.size(); ++index) {
        const std::string& collection = run.collections[index];
        const FolderListing files(folder_of(collection));
        // packs and collections run in parallel: the same index gives a collection and the pack it
        // came from.
        for (CollectionProblem& problem : collection_problems(files, collection))
            problems.push_back({run.packs[index], std::move(problem.detail)});
        for (std::size_t row = 0; row < kinds.size(); ++row)
            if (!kinds[row].marker.empty() && !files.matching(kinds[row].marker).empty())
                marked_anywhere[row] = true;
    }
    // Waits until every collection has been seen, so that a problem with a shared file is listed
    // once: three collections with the same marker still lead to one check_once call. The empty
    // pack name makes problem_line leave the pack out.
    for (std::size_t row = 0; row < kinds.size(); ++row)
        if (marked_anywhere[row] && kinds[row].check_once)
            for (FileProblem& problem : kinds[row].check_once())
                problems.push_back({"", std::move(problem)});
    return problems;
}

// The heading and the closing line are there even for an empty list, so this is to be called only
// when there are problems.
std::vector<std::string> preflight_report(const std::vector<PackProblem>& problems)
{
    std::vector<std::string> lines{"\nThe collection packs were not uploaded because of these problems:"};
    for (const auto& problem : problems)
        lines.push_back(problem_line(problem));
    lines.push_back("Nothing was created on the server.  Please correct the packs and re-trigger upload");
    return lines;
}

} // namespace engine
