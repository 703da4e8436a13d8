// The run's files in cache/logs: names from the local start time, never shared by two runs of
// the same second, and only the newest runs kept.
#include "engine/record/run_files.h"
#include "support/test_support.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace fs = std::filesystem;
using test_support::TemporaryFolder;
using test_support::write_file;

namespace {

// Calls the naming and pruning functions with fixed times and hand-made folders, so no result
// depends on the clock. The naming test claims one stamp again and again in one folder, where each
// call meets the files of the calls before it. The pruning tests fill a folder, prune it and
// compare what is left, as a set because a directory is listed in no fixed order.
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
    EXPECT_EQ(engine::file_stamp(time), "2026-03-07_09-05-02");
    EXPECT_TRUE(engine::record_time(time).starts_with("2026-03-07T09:05:02"));
}

TEST(RunFiles, SameSecondTwice_SecondRunGetsItsOwnNames)
{
    TemporaryFolder base;
    const fs::path logs = base.path() / "cache" / "logs";
    const std::string stamp = "2026-03-07_09-05-02";

    const engine::RunFiles first = engine::reserve_run_files(logs, stamp);
    const engine::RunFiles second = engine::reserve_run_files(logs, stamp);
    // A record left without its log (a run that ended before writing it) keeps its name too.
    write_file(logs / "2026-03-07_09-05-02_3.json", "{}");
    const engine::RunFiles fourth = engine::reserve_run_files(logs, stamp);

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

    engine::prune_run_files(logs.path(), {}, 3);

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
    engine::prune_run_files(logs.path(), {});
    EXPECT_EQ(names_in(logs.path()).size(), 2u);
}

// A record as the run writes it, as far as its order goes: its start in local time with offset.
std::string record_started(const std::string& started)
{
    return "{\n  \"kind\": \"run\",\n  \"started\": \"" + started + "\",\n  \"collections\": []\n}\n";
}

// "2026-12-15T<hh>:<mm>:00+01:00"
std::string started_at(int minutes_after_ten)
{
    const QTime time = QTime(10, 0).addSecs(minutes_after_ten * 60);
    return "2026-12-15T" + time.toString(QStringLiteral("HH:mm:ss")).toStdString() + "+01:00";
}

// A clock once set ahead left 50 runs named after a later day. The new run, whose record is not
// written yet (its journal holds its start), keeps its files; the others are kept by their start,
// the one that started first removed although its name sorts last.
TEST(RunFiles, RecordsNamedAheadOfTheClock_OwnRunKeptOthersByStart)
{
    TemporaryFolder logs;
    std::set<std::string> kept;
    for (int run = 0; run < 50; ++run) {
        const std::string stem = "2027-06-01_08-" + QString::number(run).rightJustified(2, u'0').toStdString() + "-00";
        // The later the name, the earlier the start.
        write_file(logs.path() / (stem + ".json"), record_started(started_at(100 - run)));
        write_file(logs.path() / (stem + ".log"), "log");
        if (run != 49)
            kept.insert({stem + ".json", stem + ".log"});
    }
    const std::string own = "2026-12-15_11-41-30";
    write_file(logs.path() / (own + ".log"), "log");
    write_file(logs.path() / (own + ".journal"),
               R"({"at": "", "value": {"kind": "run", "started": "2026-12-15T11:41:30+01:00"}})" "\n");
    kept.insert({own + ".log", own + ".journal"});

    engine::prune_run_files(logs.path(), own);

    EXPECT_EQ(names_in(logs.path()), kept);
}

// The run's own files stay whatever their start: its record may say nothing of it yet.
TEST(RunFiles, OwnRunWithoutReadableStart_KeptAndTheOldestOtherRemoved)
{
    TemporaryFolder logs;
    write_file(logs.path() / "2026-12-15_10-00-00.json", record_started(started_at(0)));
    write_file(logs.path() / "2026-12-15_10-01-00.json", record_started(started_at(1)));
    write_file(logs.path() / "2026-12-15_09-00-00.log", "its own, and nothing else yet");

    engine::prune_run_files(logs.path(), "2026-12-15_09-00-00", 2);

    EXPECT_EQ(names_in(logs.path()), (std::set<std::string>{"2026-12-15_09-00-00.log", "2026-12-15_10-01-00.json"}));
}

// A run whose start cannot be read (no record, a damaged one, a start without its offset) goes
// first, whatever its name; runs of one start by their names' order; a journal stands for the
// run only where it left no record.
TEST(RunFiles, StartsUnreadableOrAlike_RemovedFirstThenByStartThenByName)
{
    TemporaryFolder logs;
    const fs::path folder = logs.path();
    write_file(folder / "2099-01-01_00-00-00.json", "not JSON");
    write_file(folder / "2099-01-01_00-00-01.json", record_started("2026-12-15T10:05:00"));
    write_file(folder / "2099-01-01_00-00-02.log", "a log alone");
    write_file(folder / "2026-12-15_10-05-00_2.json", record_started(started_at(5)));
    write_file(folder / "2026-12-15_10-05-00_10.json", record_started(started_at(5)));
    // Its journal says it started late; its record, which counts, says early.
    write_file(folder / "2026-12-15_10-04-00.json", record_started(started_at(4)));
    write_file(folder / "2026-12-15_10-04-00.journal",
               R"({"at": "", "value": {"kind": "run", "started": "2026-12-15T23:00:00+01:00"}})" "\n");

    engine::prune_run_files(folder, {}, 3);
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"2026-12-15_10-05-00_2.json", "2026-12-15_10-05-00_10.json",
                                                       "2026-12-15_10-04-00.json", "2026-12-15_10-04-00.journal"}));
    engine::prune_run_files(folder, {}, 2);
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"2026-12-15_10-05-00_2.json", "2026-12-15_10-05-00_10.json"}));
    engine::prune_run_files(folder, {}, 1);
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"2026-12-15_10-05-00_10.json"}));
}

} // namespace
