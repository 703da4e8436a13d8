// Where the program's folders are, and the few file operations on them.
#include "engine/base/workspace.h"

#include "common/path_text.h"
#include "common/trace.h"
#include "modules/zenthora_admin.h"
#include "platform/file_io.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace engine {

namespace {

constexpr const char* bundle_name = "Zenthora Uploader.app";
constexpr const char* media_file = "ztadmin64X64.png";

std::string name_of(const fs::path& folder)
{
    return file_name_utf8(folder);
}

// The folder that holds the nearest folder above start named like the bundle.
std::optional<fs::path> folder_holding_bundle_above(const fs::path& start)
{
    for (fs::path folder = start.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
        if (name_of(folder) == bundle_name)
            return folder.parent_path();
    }
    return std::nullopt;
}

// R: _internal beside the executable in the shipped folder build, Contents/Frameworks in the
// application bundle, and the executable's own folder in a build tree.
fs::path resource_folder_for(const fs::path& executable_folder)
{
    std::error_code error;
    const fs::path internal = executable_folder / "_internal";
    fs::path resources = executable_folder;
    if (fs::is_directory(internal, error))
        resources = internal;
    else if (name_of(executable_folder) == "MacOS" && name_of(executable_folder.parent_path()) == "Contents")
        resources = executable_folder.parent_path() / "Frameworks";
    const fs::path resolved = fs::weakly_canonical(resources, error);
    return error ? resources : resolved;
}

// A listing takes less time than compiling its pattern, and the passes list every collection
// folder with the same few patterns, so each pattern is compiled once for the process. Copies
// share the compiled form, and matching one is safe from any thread.
QRegularExpression wildcard_expression(std::string_view pattern, std::string_view os_type)
{
    const bool ignore_case = os_type == "windows";
    static std::mutex mutex;
    static std::map<std::pair<std::string, bool>, QRegularExpression, std::less<>> compiled;
    const std::lock_guard lock(mutex);
    auto key = std::make_pair(std::string(pattern), ignore_case);
    if (const auto found = compiled.find(key); found != compiled.end())
        return found->second;
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (ignore_case)
        options |= QRegularExpression::CaseInsensitiveOption;
    const QString wildcard = QString::fromUtf8(pattern.data(), static_cast<qsizetype>(pattern.size()));
    QRegularExpression expression(QRegularExpression::wildcardToRegularExpression(wildcard), options);
    expression.optimize();
    return compiled.emplace(std::move(key), std::move(expression)).first->second;
}

// Copies content only: the copy gets the permissions and dates of a new file. The copy is
// written under a temporary name first, so an older file of that name is replaced whole.
bool copy_content(const fs::path& source, const fs::path& destination)
{
    std::error_code error;
    if (!fs::is_regular_file(source, error))
        return false;
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return false;
    fs::path temporary = destination;
    temporary += ".part";
    remove_leftover_temporary(temporary);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        if (in.peek() != std::ifstream::traits_type::eof())
            out << in.rdbuf();
        out.flush();
        if (!out || in.bad()) {
            out.close();
            fs::remove(temporary, error);
            return false;
        }
    }
    fs::rename(temporary, destination, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

} // namespace

Workspace& workspace()
{
    static Workspace instance;
    return instance;
}

fs::path base_folder_for(const fs::path& resource_folder, const fs::path& executable_folder,
                         std::string_view os_type)
{
    // Four rules, each later one overriding what an earlier one chose; folder names are compared
    // exactly, case included.
    const bool windows = os_type == "windows";

    // First, the base folder is the resource folder: a build tree, or any layout the rules
    // below do not know, keeps everything together.
    fs::path base = resource_folder;

    // Second, the folder build keeps its resources in _internal beside the executable. On
    // Windows the base folder is the program folder that holds both; on macOS it is the folder
    // that holds the program folder. Any other layout on Windows keeps its folders beside the
    // executable, unless that is a folder named Scripts: that is where Windows keeps the command
    // launchers of the tools installed into one environment, a folder shared with other programs
    // that says nothing about where this one's files belong, so the resource folder stays.
    if (name_of(resource_folder) == "_internal")
        base = windows ? resource_folder.parent_path() : resource_folder.parent_path().parent_path();
    else if (windows && name_of(executable_folder) != "Scripts")
        base = executable_folder;

    // Third and fourth, inside the application bundle (resources in Contents/Frameworks, the
    // executable in Contents/MacOS), the folder that holds the bundle. A bundle renamed by the
    // user is not recognised and the earlier rules stand.
    if (name_of(resource_folder) == "Frameworks") {
        if (const auto holder = folder_holding_bundle_above(resource_folder))
            base = *holder;
    }
    if (name_of(executable_folder) == "MacOS") {
        if (const auto holder = folder_holding_bundle_above(executable_folder))
            base = *holder;
    }
    return base;
}

void set_up_workspace(const fs::path& executable_path)
{
    Workspace& folders = workspace();
    folders.executable_folder = executable_path.parent_path();
    folders.resource_folder = resource_folder_for(folders.executable_folder);
    folders.base_folder = base_folder_for(folders.resource_folder, folders.executable_folder,
                                          zenthora_admin::current_os());
    folders.cache = folders.base_folder / "cache";
    folders.dashboards = folders.cache / "dashboards";
    folders.logs = folders.cache / "logs";
    folders.downloads = folders.base_folder / "downloads";
    folders.extracted = folders.base_folder / "extracted";
    folders.templates = folders.resource_folder / "templates";
    folders.media = folders.resource_folder / "media";
}

FolderListing::FolderListing(fs::path folder) : FolderListing(std::move(folder), zenthora_admin::current_os()) {}

FolderListing::FolderListing(fs::path folder, std::string_view os_type)
    : folder_(std::move(folder)), os_type_(os_type)
{
    std::error_code error;
    for (fs::directory_iterator entry(folder_, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path name = entry->path().filename();
        if (!name.empty() && name.native().front() != '.')
            entries_.push_back(entry->path());
    }
}

std::vector<fs::path> FolderListing::matching(std::string_view pattern) const
{
    const QRegularExpression expression = wildcard_expression(pattern, os_type_);
    std::vector<fs::path> matches;
    for (const fs::path& entry : entries_)
        if (expression.match(path_to_qstring(entry.filename())).hasMatch())
            matches.push_back(entry);
    return matches;
}

FolderListing FolderListing::with_first(const fs::path& entry) const
{
    FolderListing listing = *this;
    const auto found = std::find(listing.entries_.begin(), listing.entries_.end(), entry);
    if (found != listing.entries_.end())
        std::rotate(listing.entries_.begin(), found, found + 1);
    return listing;
}

bool name_matches(std::string_view name, std::string_view pattern, std::string_view os_type)
{
    if (name.empty() || name.front() == '.')
        return false;
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    return wildcard_expression(pattern, os_type).match(text).hasMatch();
}

std::vector<fs::path> list_matching(const fs::path& folder, std::string_view pattern)
{
    return FolderListing(folder).matching(pattern);
}

std::vector<std::string> cached_files(std::string_view category)
{
    std::vector<std::string> names;
    for (const fs::path& pack : list_matching(workspace().cache / utf8_to_path(category), pack_pattern))
        names.push_back(file_name_utf8(pack));
    return names;
}

std::vector<std::string> get_pack(std::string_view category, const std::vector<std::string>& names)
{
    const Workspace& folders = workspace();
    std::error_code error;
    fs::create_directories(folders.downloads, error);
    std::vector<std::string> failed;
    for (const std::string& name : names) {
        const fs::path source = folders.cache / utf8_to_path(category) / utf8_to_path(name);
        const fs::path destination = folders.downloads / utf8_to_path(name);
        trace("This: " + path_to_utf8(source) + " " + path_to_utf8(destination));
        if (!copy_content(source, destination))
            failed.push_back(name);
    }
    return failed;
}

void empty_folder(const fs::path& folder)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (fs::exists(status) && !fs::is_directory(status))
        throw FileError("Cannot empty the folder " + path_to_utf8(folder) +
                        ": a file of that name is in the way. Move or delete it and try again.");
    fs::remove_all(folder, error);
    if (error)
        throw FileError("Cannot empty the folder " + path_to_utf8(folder) + ": " + error.message());
    fs::create_directories(folder, error);
    if (error)
        throw FileError("Cannot create the folder " + path_to_utf8(folder) + ": " + error.message());
}

void empty_downloads()
{
    empty_folder(workspace().downloads);
}

fs::path get_media_path()
{
    return workspace().media / media_file;
}

} // namespace engine
