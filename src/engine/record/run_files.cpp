/*
 * Names the files that runs leave in a folder, puts those runs in order and removes old ones. The
 * files of one run share a stem, a local time stamp with "_2", "_3" and so on for later runs of
 * the same second. reserve_run_files claims such a stem by creating its log, run_order reads the
 * stem back, and run_age adds the start in UTC. prune_run_files groups the folder's files by stem
 * and deletes whole runs. The folder itself is the only state they share.
 */
#include "engine/record/run_files.h"

#include "common/path_text.h"
#include "engine/packs/pack_files.h"
#include "engine/record/run_start.h"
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

namespace engine {

namespace {

// A stamp with an optional "_N" for the second and later run of the same second.
const std::regex run_stem(R"((\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2})(?:_(\d{1,9}))?)");

QString qt_path(const fs::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

// Going through u8string has the name read as UTF-8, not in the platform's narrow encoding.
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
    // The whole stem must match: "2026-12-15_11-41-30_2" gives that stamp and 2, and without a
    // suffix the number is 1. The pattern's limit of nine digits keeps stoll from overflowing.
    if (!std::regex_match(stem, match, run_stem))
        return std::nullopt;
    return RunOrder{match[1].str(), match[2].matched ? std::stoll(match[2].str()) : 1};
}

std::string file_stamp(const QDateTime& local_time)
{
    return local_time.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")).toStdString();
}

std::string record_time(const QDateTime& local_time)
{
    // Qt writes the offset in ISO form only for a time that carries one explicitly, hence the
    // conversion; the result looks like "2026-12-15T11:41:30+01:00".
    return local_time.toOffsetFromUtc(local_time.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

std::string shown_time(const std::string& record_time)
{
    // Nineteen characters reach to the seconds, so the offset is cut off, not applied: the time
    // stays local to where it was recorded. Shorter text is kept whole.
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
        // NewOnly fails when the file exists, so of two runs trying the same name just one gets
        // it. The empty log stays behind as the claim.
        QFile claim(qt_path(files.log));
        if (claim.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return files;
        // If the log exists now, another run holds the name and the next number is tried. If it
        // doesn't, the folder refuses new files and further numbers would fail too.
        if (!claim.exists())
            throw FileError("Cannot create " + path_to_utf8(files.log) + " (" + claim.errorString().toStdString() + ")");
    }
    throw FileError("Cannot find a free name for the log of the run in " + path_to_utf8(folder));
}

std::optional<RunAge> run_age(const fs::path& file)
{
    std::optional<RunOrder> name = run_order(file);
    if (!name)
        return std::nullopt;
    // An unreadable start doesn't discard the run: the age then holds an empty start beside the
    // order from the name.
    return RunAge{run_start_utc(file), std::move(*name)};
}

void prune_run_files(const fs::path& folder, const fs::path& own_stem, std::size_t keep)
{
    struct Run {
        RunOrder name;
        std::vector<fs::path> files;
        std::optional<fs::path> record; // the record, or the journal of a run that left no record
    };
    std::error_code error;
    std::map<fs::path, Run> runs;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const fs::path& path = entry->path();
        const std::string extension = path_to_utf8(path.extension());
        if (extension != ".log" && extension != ".json" && extension != ".journal")
            continue;
        const std::optional<RunOrder> order = run_order(path);
        if (!order)
            continue;
        Run& run = runs[path.stem()];
        run.name = *order;
        run.files.push_back(path);
        // The record wins over the journal in whichever order the folder lists them.
        if (extension == ".json" || (extension == ".journal" && !run.record))
            run.record = path;
    }
    const bool own_here = runs.count(own_stem) > 0;
    // The own run uses one of the places: keep 10 leaves 9 for others, and keep 0 counts as 1, so
    // it leaves none.
    const std::size_t kept_others = own_here ? std::max<std::size_t>(keep, 1) - 1 : keep;
    // The starts are read only when some run is to go.
    if (runs.size() - (own_here ? 1 : 0) <= kept_others)
        return;
    // The pointers lead into the map, which must not change until the deletion is done.
    std::vector<std::pair<RunAge, const Run*>> others;
    for (const auto& [stem, run] : runs)
        if (stem != own_stem)
            others.push_back({RunAge{run.record ? run_start_utc(*run.record) : std::nullopt, run.name}, &run});
    std::sort(others.begin(), others.end(),
              [](const auto& left, const auto& right) { return left.first < right.first; });
    // Keeps the front of the sorted list, the runs to delete: 12 others with 9 kept leaves 3. The
    // early return above ensures that this subtraction can't fall below zero.
    others.resize(others.size() - kept_others);
    // A file that can't be removed is passed over and the rest are still tried.
    for (const auto& [age, run] : others)
        for (const fs::path& file : run->files)
            fs::remove(file, error);
}

} // namespace engine
