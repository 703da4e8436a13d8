// The pack check's course: the pack's members as the archive lists them, then the pack extracted
// once with each host's rules and looked at as that host's run would, the findings of both put
// together. The errors are the preflight's own checks (preflight.h), so a pack that checks
// without errors passes a run's preflight on either host.
#include "engine/run/pack_check.h"

#include "common/path_text.h"
#include "engine/packs/pack_files.h"
#include "engine/packs/signed_profile.h"
#include "engine/packs/unzip.h"
#include "engine/passes/custom_fields.h"
#include "engine/passes/filesets_profiles.h"
#include "engine/passes/queries_dashboards.h"
#include "engine/run/pack_check_parts.h"
#include "engine/run/preflight.h"
#include "platform/file_io.h"

#include <QTemporaryDir>

#include <algorithm>
#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

namespace engine {

namespace {

constexpr std::string_view refused = " A run refuses the pack before it sends anything to the server.";

Finding archive_finding(const std::string& problem)
{
    return {Rule::pack_not_extracted, std::nullopt,
            "The pack " + problem + "." + std::string(refused) +
                " Zip the collection folder again, its members under that one folder."};
}

// The rule of a problem the preflight found in a file, by what the file is.
Rule file_rule(const fs::path& file, std::string_view os_type)
{
    const Result<std::string> read = read_pack_bytes(file);
    if (!read)
        return Rule::member_unreadable;
    const std::string name = file_name_utf8(file);
    if (name_matches(name, profile_pattern, os_type))
        return is_signed_profile(read.value()) ? Rule::signed_profile : Rule::profile_file;
    if (name_matches(name, custom_field_pattern, os_type))
        return Rule::custom_field_file;
    if (name_matches(name, smart_group_pattern, os_type))
        return Rule::smart_group_file;
    if (name_matches(name, query_pattern, os_type))
        return Rule::query_file;
    return Rule::dashboard_file;
}

std::string file_advice(Rule rule)
{
    switch (rule) {
    case Rule::member_unreadable:
        return " Put a regular file of at most 32 MiB in its place.";
    case Rule::signed_profile:
        return ""; // the problem says what to do
    default:
        return " Correct the file and check again.";
    }
}

Finding preflight_finding(const CollectionProblem& problem, const FolderListing& files,
                          const std::string& collection, std::string_view os_type)
{
    const FileProblem& detail = problem.detail;
    if (detail.file.empty())
        return {Rule::collection_name, collection, "The pack " + detail.problem + "." + std::string(refused)};
    const Rule rule = file_rule(files.folder() / utf8_to_path(detail.file), os_type);
    return {rule, collection + "/" + detail.file,
            "The file " + detail.problem + "." + std::string(refused) + file_advice(rule)};
}

// A pass takes only the first smart group and the first dashboard that the file system lists,
// and another machine's may list another first: the listings in which each other one is first,
// so that the preflight's checks reach every file that some run reads.
std::vector<FolderListing> other_firsts(const FolderListing& files)
{
    std::vector<FolderListing> listings;
    for (std::string_view pattern : {smart_group_pattern, dashboard_pattern}) {
        const std::vector<fs::path> matches = files.matching(pattern);
        for (std::size_t index = 1; index < matches.size(); ++index)
            listings.push_back(files.with_first(matches[index]));
    }
    return listings;
}

// What a run on the host would find in the pack once extracted into scratch.
std::vector<Finding> host_findings(const fs::path& pack, const fs::path& scratch, std::string_view os_type)
{
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    fs::create_directories(scratch, ignored);
    std::string first_member;
    try {
        first_member = unzip_file(pack, scratch, os_type);
    } catch (const ArchiveError& error) {
        std::vector<Finding> findings;
        for (const std::string& problem : error.problems())
            findings.push_back(archive_finding(problem));
        return findings;
    }
    const std::string collection = collection_folder_name(first_member, os_type);
    if (collection.empty())
        return {{Rule::no_collection_folder, first_member,
                 "The pack's first member " + in_quotes(first_member) + " names no collection folder." +
                     std::string(refused) + " Zip the collection folder itself, so that every member lies under it."}};
    const FolderListing files(scratch / utf8_to_path(collection), os_type);
    std::vector<Finding> findings;
    for (const CollectionProblem& problem : collection_problems(files, collection))
        findings.push_back(preflight_finding(problem, files, collection, os_type));
    for (const FolderListing& other_order : other_firsts(files))
        for (const CollectionProblem& problem : collection_problems(other_order, collection)) {
            Finding finding = preflight_finding(problem, other_order, collection, os_type);
            if (std::find(findings.begin(), findings.end(), finding) == findings.end())
                findings.push_back(std::move(finding));
        }
    for (Finding& finding : content_findings(files, collection))
        findings.push_back(std::move(finding));
    return findings;
}

// The findings of both hosts, each once; one that only a run on one host meets says so.
std::vector<Finding> together(const std::vector<std::vector<Finding>>& by_host)
{
    std::vector<Finding> findings;
    for (std::size_t host = 0; host < by_host.size(); ++host)
        for (const Finding& finding : by_host[host]) {
            const bool on_every_host = std::all_of(by_host.begin(), by_host.end(), [&finding](const auto& other) {
                return std::find(other.begin(), other.end(), finding) != other.end();
            });
            if (on_every_host && host > 0)
                continue;
            Finding kept = finding;
            if (!on_every_host)
                kept.message += " Only a run on " + std::string(host_label(checked_hosts[host])) + " meets this.";
            findings.push_back(std::move(kept));
        }
    return findings;
}

// Errors first; within each, by member (the pack's own findings first), then in the rules'
// order: the same on every machine, whatever order its file system lists a folder in.
void in_order(std::vector<Finding>& findings)
{
    const auto key = [](const Finding& finding) {
        return std::make_tuple(rule_row(finding.rule).severity != Severity::error, finding.member.has_value(),
                               finding.member.value_or(""), finding.rule);
    };
    std::stable_sort(findings.begin(), findings.end(),
                     [&key](const Finding& left, const Finding& right) { return key(left) < key(right); });
}

} // namespace

PackCheck check_pack(const fs::path& pack, const fs::path& scratch)
{
    PackCheck check{file_name_utf8(pack), std::nullopt, {}};
    // Nothing reads it: a FIFO would block the check, a link to a device feed it without end.
    if (const std::optional<std::string> kind = not_a_regular_file(pack)) {
        check.findings.push_back(archive_finding(*kind + ", not a pack file"));
        return check;
    }
    std::vector<PackMember> members;
    try {
        members = pack_members(pack);
    } catch (const ArchiveError& error) {
        for (const std::string& problem : error.problems())
            check.findings.push_back(archive_finding(problem));
        return check;
    }
    const std::string collection = collection_folder_name(members.front().name, "macos");
    if (!collection.empty())
        check.collection = collection;

    std::vector<std::vector<Finding>> by_host;
    for (std::string_view host : checked_hosts)
        by_host.push_back(host_findings(pack, scratch / std::string(host), host));
    check.findings = together(by_host);
    for (Finding& finding : member_name_findings(members, collection))
        check.findings.push_back(std::move(finding));
    in_order(check.findings);
    return check;
}

PackCheck check_pack(const fs::path& pack)
{
    const QTemporaryDir scratch;
    if (!scratch.isValid())
        throw FileError("Cannot make a temporary folder to extract " + file_name_utf8(pack) + " into (" +
                        scratch.errorString().toStdString() + ")");
    return check_pack(pack, qstring_to_path(scratch.path()));
}

} // namespace engine
