/*
 * Turns the paths of a command line into a list of packs, checks them one after the other and
 * prints the findings, as JSON or as lines closed by the counts. A path that names nothing stops
 * the command before a pack is checked, so the caller gets either a report on out or one sentence
 * on errors.
 */
#include "engine/run/pack_check_command.h"

#include "common/path_text.h"
#include "common/visible_text.h"
#include "engine/run/pack_check.h"
#include "engine/run/pack_check_report.h"
#include "engine/base/workspace.h"

#include <algorithm>
#include <ostream>
#include <system_error>

namespace fs = std::filesystem;

namespace engine {

namespace {

// In name order, so that a CI's output is the same on every machine.
std::vector<fs::path> packs_in(const fs::path& folder)
{
    std::vector<fs::path> packs = list_matching(folder, pack_pattern);
    std::sort(packs.begin(), packs.end(),
              [](const fs::path& left, const fs::path& right) { return file_name_utf8(left) < file_name_utf8(right); });
    return packs;
}

} // namespace

std::vector<fs::path> packs_named(const std::vector<fs::path>& paths, std::string& problem)
{
    // An empty downloads folder gives an empty list and no problem, unlike an empty folder that
    // was named.
    if (paths.empty())
        return packs_in(workspace().downloads);
    std::vector<fs::path> packs;
    for (const fs::path& path : paths) {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        // status follows a link, so a link to a folder is read as a folder. symlink_status below
        // does not, so a dangling link still counts as present and goes on to check_pack.
        if (fs::is_directory(status)) {
            std::vector<fs::path> in_folder = packs_in(path);
            // A CI step pointed at the wrong folder must not pass for want of packs to check.
            if (in_folder.empty()) {
                problem = "the folder " + visible_text(path_to_utf8(path)) + " holds no pack (no .zip file)";
                return {};
            }
            for (fs::path& pack : in_folder)
                packs.push_back(std::move(pack));
        } else if (fs::exists(fs::symlink_status(path, error))) {
            packs.push_back(path);
        } else {
            problem = "there is no file or folder " + visible_text(path_to_utf8(path));
            return {};
        }
    }
    return packs;
}

int run_pack_check(const PackCheckOptions& options, std::ostream& out, std::ostream& errors)
{
    std::string problem;
    const std::vector<fs::path> packs = packs_named(options.paths, problem);
    // The sentence, not the empty list, tells failure: an empty downloads folder gives an empty
    // list too.
    if (!problem.empty()) {
        errors << "main_app: --check: " << problem << ". Name pack files or folders that hold them.\n";
        return 2;
    }
    std::vector<PackCheck> checked;
    for (const fs::path& pack : packs)
        checked.push_back(check_pack(pack));
    if (options.json) {
        // The replace handler writes U+FFFD for bytes that are not UTF-8; the default one would
        // throw and lose the report.
        out << pack_check_json(checked).dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    } else {
        for (const PackCheck& pack : checked)
            for (const Finding& finding : pack.findings)
                out << finding_line(pack, finding) << '\n';
        out << counts_line(checked, options.strict) << '\n';
    }
    out.flush();
    return pack_check_status(checked, options.strict);
}

} // namespace engine
