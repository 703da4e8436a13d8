#include "engine/base/writable_folders.h"

#include "common/path_text.h"

#include <QString>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace engine {

namespace {

// Where a user can keep the program, said in the host's words.
std::string where_instead(const Workspace& folders, std::string_view os_type)
{
    if (os_type == "windows")
        return "Move the program's folder " + path_to_utf8(folders.executable_folder) +
               " to a folder you can write, such as one in your Documents, or install the program with its "
               "installer, which puts it in your own programs folder.";
    if (os_type == "macos")
        return "Move Zenthora Uploader to a folder you can write, such as one in your home folder, and start it "
               "from there.";
    return "Move the program to a folder you can write and start it from there.";
}

// The system's reason when the folder cannot be made or a file written into it; empty when it can.
// A file standing where the folder goes is no matter of where the program is: the step that
// empties the folder says so, and what to do.
std::string write_problem(const fs::path& folder)
{
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (fs::exists(status) && !fs::is_directory(status))
        return {};
    fs::create_directories(folder, error);
    if (error)
        return error.message();
    // Made and removed again: the folder then holds what it held before.
    QTemporaryFile probe(path_to_qstring(folder / ".write-check-XXXXXX"));
    if (!probe.open())
        return probe.errorString().toStdString();
    return {};
}

} // namespace

std::optional<std::string> unwritable_folder_problem(const Workspace& folders, std::string_view os_type)
{
    const std::vector<const fs::path*> run_folders{&folders.cache, &folders.logs, &folders.dashboards,
                                                   &folders.downloads, &folders.extracted};
    for (const fs::path* folder : run_folders) {
        const std::string problem = write_problem(*folder);
        if (problem.empty())
            continue;
        return "\nThe folder " + path_to_utf8(*folder) + " cannot be written (" + problem +
               "): the program keeps its packs, logs and dashboards in " + path_to_utf8(folders.base_folder) + ". " +
               where_instead(folders, os_type) + " Nothing was emptied or sent.";
    }
    return std::nullopt;
}

} // namespace engine
