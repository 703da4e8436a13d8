// The rules that need no more than the member names as the archive lists them: where the
// collection folder is, and what each host's extraction makes of a name.
#include "engine/passes/custom_fields.h"
#include "engine/passes/filesets_profiles.h"
#include "engine/packs/member_path.h"
#include "engine/run/pack_check_parts.h"
#include "engine/passes/queries_dashboards.h"

#include <set>

namespace engine {

namespace {

// The last value is read_whole, by which the size warning picks its files. The order of the rows
// is the order in which entry_kinds_text names the kinds when a name matches several.
constexpr EntryKind kinds[] = {
    {custom_field_pattern, "a custom-field file", true},
    {smart_group_pattern, "a smart group", true},
    {fileset_pattern, "a fileset", false},
    {profile_pattern, "a profile", true},
    {query_pattern, "an inventory query", true},
    {dashboard_pattern, "a dashboard", true},
};

// A count beyond the end takes the whole path. The steps a, b and c with a count of 2 give "a/b".
std::string joined(const std::vector<std::string>& steps, std::size_t count)
{
    std::string path;
    for (std::size_t index = 0; index < count && index < steps.size(); ++index)
        path += (index == 0 ? "" : "/") + steps[index];
    return path;
}

std::string joined(const std::vector<std::string>& steps)
{
    return joined(steps, steps.size());
}

std::string first_member_finding_text(const std::string& name)
{
    return "The first member " + in_quotes(name) +
           " lies under \"__MACOSX/\", so a run names the collection \"__MACOSX\", extracts nothing of that "
           "folder and uploads nothing of the pack. Zip the collection folder first and \"__MACOSX\" after it, "
           "or leave \"__MACOSX\" out.";
}

// Members whose first step is not the collection folder: extracted, never looked at.
void outside_collection(const std::vector<PackMember>& members, const std::string& collection,
                        std::vector<Finding>& findings)
{
    // Holds the stray top folders already reported, so a folder of a hundred members gives one
    // finding, on the first of them listed.
    std::set<std::string> told;
    for (const PackMember& member : members) {
        if (is_macos_metadata(member.name))
            continue;
        const std::vector<std::string> steps = member_path_steps(member.name, "macos");
        // The steps are split by the macOS rules because check_pack takes the collection's name by
        // them too. The insert stands last, so that only folders outside the collection are
        // recorded.
        if (steps.empty() || steps.front() == collection || !told.insert(steps.front()).second)
            continue;
        findings.push_back({Rule::several_top_folders, member.name,
                            "The member lies outside the collection folder " + in_quotes(collection) +
                                " (under " + in_quotes(steps.front()) +
                                "): a run extracts it but no pass looks at it. Move it into " + in_quotes(collection) +
                                ", or into a pack of its own."});
    }
}

// Works out for each member what either host would take its entry for, and reports the entries on
// which the two texts differ. Two empty texts are equal, so a name that neither host handles is
// passed over.
void kinds_by_host(const std::vector<PackMember>& members, const std::string& first_member,
                   std::vector<Finding>& findings)
{
    // Each host's steps are compared with the collection as that same host names it, since a
    // backslash in the first member may split it differently.
    const std::string macos_collection = collection_folder_name(first_member, "macos");
    const std::string windows_collection = collection_folder_name(first_member, "windows");
    std::set<std::string> told;
    for (const PackMember& member : members) {
        if (is_macos_metadata(member.name))
            continue;
        const std::vector<std::string> on_macos = member_path_steps(member.name, "macos");
        const std::vector<std::string> on_windows = member_path_steps(member.name, "windows");
        // Only the second step decides the kind: "Pack/Entry/a/b" is judged by "Entry". A member
        // with fewer than two steps, or under another top folder, has no kind.
        const std::string macos_kinds = on_macos.size() >= 2 && on_macos[0] == macos_collection
                                            ? entry_kinds_text(on_macos[1], "macos") : "";
        const std::string windows_kinds = on_windows.size() >= 2 && on_windows[0] == windows_collection
                                              ? entry_kinds_text(on_windows[1], "windows") : "";
        if (macos_kinds == windows_kinds)
            continue;
        // The entry is remembered, not the member, so a folder with many members is reported once.
        const std::string entry = on_macos.size() >= 2 ? joined(on_macos, 2) : joined(on_macos);
        if (!told.insert(entry).second)
            continue;
        // The message gives one cause, and a backslash anywhere in the name goes before letter
        // case. Without one, a name such as "Pack/iq_disk" is explained by case: "IQ_*" matches it
        // on Windows only.
        const bool backslash = member.name.find('\\') != std::string::npos;
        findings.push_back(
            {Rule::kind_differs_by_host, member.name,
             "A run on macOS takes it for " + (macos_kinds.empty() ? "nothing it handles" : macos_kinds) +
                 ", a run on Windows for " + (windows_kinds.empty() ? "nothing it handles" : windows_kinds) +
                 (backslash ? ": only Windows takes a backslash for a folder separator. Separate folders with "
                              "\"/\"."
                            : ": macOS matches the patterns' letter case exactly, Windows ignores it. Write the "
                              "name in the pattern's letter case.")});
    }
}

// Why Windows changes a step, as the end of a sentence.
std::string rename_reason(const std::string& step)
{
    // The first cause that fits is the one given: "a:b." is put down to its colon, not to its last
    // dot. The device name at the end is not tested but is what remains, so the caller must pass
    // only a step that Windows does change.
    if (step.find('\\') != std::string::npos)
        return "Windows takes a backslash for a folder separator";
    if (step.find_first_of(":<>|\"?*") != std::string::npos)
        return "Windows cannot store any of : < > | \" ? * in a name and a run writes \"_\" instead";
    if (step.ends_with('.') || step.ends_with(' '))
        return "Windows drops dots and blanks at the end of a name";
    return "the name is a device's on Windows (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9, LPT0 to "
           "LPT9, whatever follows the first dot), so a run puts \"_\" before it";
}

// Goes down each member's path and stops at the first step that Windows would change. For
// "Pack/a:b/c?d" the finding is on "Pack/a:b", and "c?d" is not mentioned.
void windows_renames(const std::vector<PackMember>& members, std::vector<Finding>& findings)
{
    std::set<std::string> told;
    for (const PackMember& member : members) {
        if (is_macos_metadata(member.name))
            continue;
        const std::vector<std::string> on_macos = member_path_steps(member.name, "macos");
        for (std::size_t index = 0; index < on_macos.size(); ++index) {
            // A step is kept if the Windows rules give back that one step unchanged. The size
            // matters as well as the text: a backslash makes two steps out of "a\b".
            const std::vector<std::string> step_on_windows = member_path_steps(on_macos[index], "windows");
            if (step_on_windows.size() == 1 && step_on_windows.front() == on_macos[index])
                continue;
            const std::string path = joined(on_macos, index + 1);
            if (told.insert(path).second)
                findings.push_back({Rule::windows_renames_member, member.name,
                                    "A run on Windows extracts " + in_quotes(path) + " as " +
                                        in_quotes(joined(member_path_steps(path, "windows"))) + ": " +
                                        rename_reason(on_macos[index]) +
                                        ". Rename it so that both hosts keep its name."});
            // Leaves the path even when this step was told before; going on would report the steps
            // below a folder that already has its finding.
            break;
        }
    }
}

} // namespace

std::span<const EntryKind> entry_kinds()
{
    // The table has static storage, so the span stays valid for as long as the program runs.
    return kinds;
}

std::string entry_kinds_text(std::string_view entry_name, std::string_view os_type)
{
    // An empty text means that the host takes the name for nothing, and kinds_by_host relies on
    // that.
    std::string text;
    for (const EntryKind& kind : kinds)
        if (name_matches(entry_name, kind.pattern, os_type))
            text += (text.empty() ? "" : " and ") + std::string(kind.name) + " (" + in_quotes(kind.pattern) + ")";
    return text;
}

std::string_view host_label(std::string_view os_type)
{
    return os_type == "windows" ? "Windows" : "macOS";
}

std::string in_quotes(std::string_view text)
{
    // Quotes inside the text are not escaped: this is for messages, not for JSON.
    return "\"" + std::string(text) + "\"";
}

std::vector<Finding> member_name_findings(const std::vector<PackMember>& members, const std::string& collection)
{
    std::vector<Finding> findings;
    if (members.empty())
        return findings;
    // With "__MACOSX" first, the run takes that for the collection, and outside_collection would
    // report the real folder as the stray one. An empty collection leaves nothing to be outside
    // of, so the rule is skipped then too.
    if (is_macos_metadata(members.front().name))
        findings.push_back({Rule::macosx_first_member, members.front().name,
                            first_member_finding_text(members.front().name)});
    else if (!collection.empty())
        outside_collection(members, collection, findings);
    kinds_by_host(members, members.front().name, findings);
    windows_renames(members, findings);
    return findings;
}

} // namespace engine
