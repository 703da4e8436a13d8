/*
 * Names, claims, orders and prunes the files that runs leave in one folder. A run's start time
 * becomes the stamp, reserve_run_files() turns the stamp into a free name, and run_order() reads
 * that name back into a key that sorts by age. prune_run_files() relies on this key to group the
 * files of a run and find the oldest, so the stamp's format and the pattern here must change
 * together.
 */
#include "engine/run_files.h"

#include "common/path_text.h"
#include "engine/pack_files.h"
#include "platform/file_io.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <map>
#include <regex>
#include <system_error>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace main_app {

namespace {

// A stamp with an optional "_N" for the second and later run of the same second.
const std::regex run_stem(R"((\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2})(?:_(\d{1,9}))?)");

// Goes through UTF-16, which keeps letters outside the system's narrow code page.
QString qt_path(const fs::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

// The char8_t string tells the path that the name is UTF-8; a plain char string would be read in
// the system's own encoding on Windows.
fs::path with_name(const fs::path& folder, const std::string& stem, const char* extension)
{
    const std::string name = stem + extension;
    return folder / fs::path(std::u8string(name.begin(), name.end()));
}

} // namespace

std::optional<RunOrder> run_order(const fs::path& file)
{
    const std::string stem = path_to_utf8(file.stem());
    std::smatch match;
    if (!std::regex_match(stem, match, run_stem))
        return std::nullopt;
    // A name without a number counts as 1, so it sorts before "_2"; the number is compared as a
    // number, so "_10" comes after "_9". Nine digits at most keep stoll within its range.
    return RunOrder{match[1].str(), match[2].matched ? std::stoll(match[2].str()) : 1};
}

std::string file_stamp(const QDateTime& local_time)
{
    return local_time.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")).toStdString();
}

// The time is first given a fixed offset because Qt writes the offset into ISO text only for such
// times, not for plain local ones.
std::string record_time(const QDateTime& local_time)
{
    return local_time.toOffsetFromUtc(local_time.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

std::string shown_time(const std::string& record_time)
{
    // The first 19 characters end with the seconds, which drops the offset; a shorter text is kept
    // whole.
    std::string text = record_time.substr(0, 19);
    if (text.size() > 10 && text[10] == 'T')
        text[10] = ' ';
    return text;
}

RunFiles reserve_run_files(const fs::path& folder, const std::string& stamp)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw FileError("Cannot create the folder " + path_to_utf8(folder) + " (" + error.message() + ")");
    constexpr int most_runs_per_second = 1000;
    for (int number = 1; number <= most_runs_per_second; ++number) {
        const std::string stem = number == 1 ? stamp : stamp + "_" + std::to_string(number);
        const RunFiles files{with_name(folder, stem, ".log"), with_name(folder, stem, ".json")};
        // A run ended at once leaves a journal and no record: its name stays taken.
        if (fs::exists(files.report, error) || fs::exists(with_name(folder, stem, ".journal"), error))
            continue;
        // NewOnly makes the open fail if the file exists, so checking and claiming are one step.
        // The empty log stays behind as the claim when the QFile closes.
        QFile claim(qt_path(files.log));
        if (claim.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return files;
        // A failed open with the file there means another run took the name, so the next number is
        // tried. With no file there, the folder itself cannot be written to, and further numbers
        // would not help.
        if (!claim.exists())
            throw FileError("Cannot create " + path_to_utf8(files.log) + " (" + claim.errorString().toStdString() + ")");
    }
    throw FileError("Cannot find a free name for the log of the run in " + path_to_utf8(folder));
}

// A run counts once however many of its files are left, and they go together. With 53 runs and
// keep at 50, the first three keys of the map, which are the oldest, are removed. A file that
// cannot be removed is passed over.
void prune_run_files(const fs::path& folder, std::size_t keep)
{
    std::error_code error;
    std::map<RunOrder, std::vector<fs::path>> runs;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path& path = entry->path();
        const std::string extension = path_to_utf8(path.extension());
        if (extension != ".log" && extension != ".json" && extension != ".journal")
            continue;
        if (const std::optional<RunOrder> order = run_order(path))
            runs[*order].push_back(path);
    }
    if (runs.size() <= keep)
        return;
    std::size_t to_remove = runs.size() - keep;
    for (const auto& [order, files] : runs) {
        if (to_remove-- == 0)
            break;
        for (const fs::path& file : files)
            fs::remove(file, error);
    }
}

} // namespace main_app
