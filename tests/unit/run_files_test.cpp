// The run's files in cache/logs: names from the local start time, never shared by two runs of
// the same second, and only the newest runs kept.
#include "engine/run_files.h"
#include "support/test_support.h"

#include <QDate>
#include <QTime>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace fs = std::filesystem;
using test_support::TemporaryFolder;
using test_support::write_file;

namespace {

std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(RunFiles, Stamp_LocalTimeAsFileNamesTakeIt)
{
    const QDateTime time(QDate(2026, 3, 7), QTime(9, 5, 2));
    EXPECT_EQ(main_app::file_stamp(time), "2026-03-07_09-05-02");
    EXPECT_TRUE(main_app::record_time(time).starts_with("2026-03-07T09:05:02"));
}

TEST(RunFiles, SameSecondTwice_SecondRunGetsItsOwnNames)
{
    TemporaryFolder base;
    const fs::path logs = base.path() / "cache" / "logs";
    const std::string stamp = "2026-03-07_09-05-02";

    const main_app::RunFiles first = main_app::reserve_run_files(logs, stamp);
    const main_app::RunFiles second = main_app::reserve_run_files(logs, stamp);
    // A record left without its log (a run that ended before writing it) keeps its name too.
    write_file(logs / "2026-03-07_09-05-02_3.json", "{}");
    const main_app::RunFiles fourth = main_app::reserve_run_files(logs, stamp);

    EXPECT_EQ(first.log, logs / "2026-03-07_09-05-02.log");
    EXPECT_EQ(first.report, logs / "2026-03-07_09-05-02.json");
    EXPECT_EQ(second.log, logs / "2026-03-07_09-05-02_2.log");
    EXPECT_EQ(second.report, logs / "2026-03-07_09-05-02_2.json");
    EXPECT_EQ(fourth.log, logs / "2026-03-07_09-05-02_4.log");
    EXPECT_TRUE(fs::exists(second.log)) << "the name is claimed at once";
}

TEST(RunFiles, MoreThanKept_OldestRunsRemovedOtherFilesLeft)
{
    TemporaryFolder logs;
    for (int minute = 0; minute < 5; ++minute) {
        const std::string stem = "2026-03-07_09-0" + std::to_string(minute) + "-00";
        write_file(logs.path() / (stem + ".log"), "log");
        write_file(logs.path() / (stem + ".json"), "{}");
    }
    // Runs of one second: the tenth came after the second.
    write_file(logs.path() / "2026-03-07_09-04-00_2.log", "log");
    write_file(logs.path() / "2026-03-07_09-04-00_10.log", "log");
    write_file(logs.path() / "notes.txt", "mine");
    write_file(logs.path() / "2026-03-07_09-00-00.txt", "not a run's");

    main_app::prune_run_files(logs.path(), {}, 3);

    EXPECT_EQ(names_in(logs.path()),
              (std::set<std::string>{"2026-03-07_09-04-00.log", "2026-03-07_09-04-00.json",
                                     "2026-03-07_09-04-00_2.log", "2026-03-07_09-04-00_10.log", "notes.txt",
                                     "2026-03-07_09-00-00.txt"}));
}

TEST(RunFiles, FewerThanKept_NothingRemoved)
{
    TemporaryFolder logs;
    write_file(logs.path() / "2026-03-07_09-00-00.log", "log");
    write_file(logs.path() / "2026-03-07_09-00-00.json", "{}");
    main_app::prune_run_files(logs.path(), {});
    EXPECT_EQ(names_in(logs.path()).size(), 2u);
}

} // namespace
