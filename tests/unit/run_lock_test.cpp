// The base folder's lock: one run at a time across processes and programs, the holder named in
// a refusal, a lock left by a run that no longer runs taken over, an Admin tool such a run left
// running waited for, and a lock file that is hostile (too large, garbage, not a regular file).
#include "engine/run/run_lock.h"

#include "common/input_limits.h"
#include "common/json.h"
#include "platform/child_guard.h"
#include "platform/lock_file.h"
#include "platform/process.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <future>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::write_file;

namespace {

class RunLockTest : public ::testing::Test {
protected:
    RunLockTest()
    {
        folders.base_folder = base.path();
        folders.cache = base.path() / "cache";
        // The lock is taken once the run's folders are seen to be writable.
        folders.logs = folders.cache / "logs";
        folders.dashboards = folders.cache / "dashboards";
        folders.downloads = base.path() / "downloads";
        folders.extracted = base.path() / "extracted";
    }

    std::unique_ptr<engine::RunLock> take(std::string_view program = engine::console_program,
                                            std::chrono::milliseconds admin_wait = 0ms)
    {
        return engine::RunLock::take(folders, program, admin_wait,
                                       [this](const std::string& line) { said.push_back(line); });
    }

    fs::path lock_file() const { return engine::run_lock_file(folders); }
    Json holder() const { return parse_json_or_discarded(read_file(lock_file())); }
    std::string all_said() const
    {
        std::string text;
        for (const std::string& line : said)
            text += line + "\n";
        return text;
    }
    bool said_has(std::string_view text) const { return all_said().find(text) != std::string::npos; }

    // A process identifier that no process has now: one of a child that has ended.
    static long long ended_process()
    {
        QProcess ended;
        ended.start(QStringLiteral("/bin/true"), {});
        EXPECT_TRUE(ended.waitForStarted());
        const long long id = ended.processId();
        EXPECT_TRUE(ended.waitForFinished());
        return id;
    }

    void leave_lock_of(const Json& holder) { write_file(lock_file(), holder.dump()); }

    test_support::TemporaryFolder base;
    engine::Workspace folders;
    std::vector<std::string> said;
};

TEST_F(RunLockTest, Take_FreeFolder_NamesTheHolderSaysNothingAndEmptiesTheFileOnRelease)
{
    {
        const auto lock = take(engine::window_program);
        ASSERT_TRUE(lock);
        EXPECT_TRUE(said.empty()) << all_said();
        const Json named = holder();
        EXPECT_EQ(named["program"], "Zenthora Uploader");
        EXPECT_EQ(named["process"], platform::current_process_id());
        const QDateTime started =
            QDateTime::fromString(QString::fromStdString(named["started"].get<std::string>()), Qt::ISODate);
        ASSERT_TRUE(started.isValid()) << named.dump();
        EXPECT_LE(std::abs(started.secsTo(QDateTime::currentDateTime())), 60);
        EXPECT_FALSE(named.contains("admin_tool_process"));
    }
    EXPECT_EQ(read_file(lock_file()), "") << "a released lock still names its run";
    EXPECT_TRUE(take()) << all_said();
}

TEST_F(RunLockTest, Take_WhileAnotherHoldsIt_RefusedNamingTheHolderUntilReleased)
{
    auto first = take(engine::console_program);
    ASSERT_TRUE(first);
    const std::string started = holder()["started"].get<std::string>();

    EXPECT_FALSE(take(engine::window_program));
    ASSERT_EQ(said.size(), 1u);
    const std::string shown_start = started.substr(0, 10) + " " + started.substr(11, 8);
    EXPECT_EQ(said[0], "\nAnother run is using the folder " + base.path().string() + ": main_app, started " +
                           shown_start + " (process " + std::to_string(platform::current_process_id()) +
                           "). Wait for it to end, then start again. Nothing was emptied or sent.");
    EXPECT_EQ(holder()["program"], "main_app") << "the refused run wrote into the holder's lock";

    first.reset();
    said.clear();
    EXPECT_TRUE(take(engine::window_program)) << all_said();
    EXPECT_TRUE(said.empty()) << all_said();
}

// The system's lock is held by another process: the holder's file is read, bounded, and shown
// without its control characters.
TEST_F(RunLockTest, Take_HeldWithHostileContent_RefusedWithTheNameShownSafely)
{
    struct Case {
        const char* name;
        std::string content;
        const char* expected; // in the refusal
    };
    const Case cases[] = {
        {"control characters", Json{{"program", "main\x1b[2Japp\n\u0085x"}, {"started", "2027-01-04T08:00:00\r"}, {"process", 7}}.dump(),
         ": main?[2Japp??x, started 2027-01-04 08:00:00 (process 7)."},
        {"garbage", "\x01\x02 not JSON", " (its lock file names no run)."},
        {"too large", Json{{"program", std::string(input_limits::max_run_lock_bytes, 'x')}}.dump(),
         " (its lock file names no run)."},
        {"wrong types", Json{{"program", 12}, {"started", Json::array()}, {"process", "9"}}.dump(),
         ": a program that did not name itself."},
        {"empty", "", " (its lock file names no run)."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        said.clear();
        fs::create_directories(folders.cache);
        write_file(lock_file(), test.content);
        // Another LockFile stands for the other process: the lock conflicts between open files.
        const platform::LockFile other(lock_file());
        ASSERT_EQ(other.outcome(), platform::LockFile::Outcome::taken);

        EXPECT_FALSE(take());
        EXPECT_TRUE(said_has(test.expected)) << all_said();
        for (const char byte : all_said())
            EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20) << all_said();
        EXPECT_EQ(read_file(lock_file()), test.content) << "the holder's file was changed";
    }
}

TEST_F(RunLockTest, Take_LockFileNotARegularFile_RefusedAndLeftAsItIs)
{
    for (const test_support::OddFileCase& odd : test_support::odd_file_cases()) {
        SCOPED_TRACE(odd.name);
        said.clear();
        fs::remove_all(folders.cache);
        fs::create_directories(folders.cache);
        test_support::make_odd_file(lock_file(), odd.kind);

        EXPECT_FALSE(take());
        ASSERT_EQ(said.size(), 1u);
        EXPECT_TRUE(said_has("The lock file " + lock_file().string() + " is ")) << all_said();
        EXPECT_TRUE(said_has("not a regular file: remove it, then start again. Nothing was emptied or sent."))
            << all_said();
        std::error_code error;
        EXPECT_NE(fs::symlink_status(lock_file(), error).type(), fs::file_type::regular);
    }
}

TEST_F(RunLockTest, Take_LinkToARegularFileElsewhere_RefusedAndTheFileLeftUntouched)
{
    fs::create_directories(folders.cache);
    const fs::path elsewhere = base.path() / "elsewhere.txt";
    write_file(elsewhere, "someone's file");
    fs::create_symlink(elsewhere, lock_file());

    EXPECT_FALSE(take());
    EXPECT_TRUE(said_has("is a symbolic link, not a regular file")) << all_said();
    EXPECT_EQ(read_file(elsewhere), "someone's file");
}

// A run killed (kill -9, a crash, a power cut) left its names in the file; the system's lock went
// with it.
TEST_F(RunLockTest, Take_LeftByARunThatNoLongerRuns_TakenOverSayingSo)
{
    struct Case {
        const char* name;
        std::string content;
        std::string expected;
    };
    const long long dead = ended_process();
    const Case cases[] = {
        {"named run",
         Json{{"program", "Zenthora Uploader"}, {"started", "2027-01-04T08:00:00+01:00"}, {"process", dead}}.dump(),
         "\nThe run Zenthora Uploader, started 2027-01-04 08:00:00 (process " + std::to_string(dead) +
             ") ended without letting go of the folder " + base.path().string() + "; its lock is taken over."},
        {"its Admin tool ended too",
         Json{{"program", "main_app"}, {"started", "2027-01-04T08:00:00+01:00"}, {"process", dead},
              {"admin_tool_process", dead}}
             .dump(),
         "\nThe run main_app, started 2027-01-04 08:00:00 (process " + std::to_string(dead) + ") ended without"},
        {"garbage", "{\"program\": \"main_app\", \"proc",
         "\nThe lock file " + (base.path() / "cache" / "run.lock").string() +
             " names no run that can be read; it is taken over."},
        {"too large", std::string(input_limits::max_run_lock_bytes + 1, ' '), "names no run that can be read"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        said.clear();
        fs::create_directories(folders.cache);
        write_file(lock_file(), test.content);

        const auto lock = take(engine::console_program, 10s);
        ASSERT_TRUE(lock) << all_said();
        ASSERT_EQ(said.size(), 1u) << all_said();
        EXPECT_NE(said[0].find(test.expected), std::string::npos) << said[0];
        EXPECT_EQ(holder()["process"], platform::current_process_id());
    }
}

// An Admin tool left running by a killed run, as a waited child of this process: its reaping
// thread takes it out of the process table as soon as it ends, and end_waited_children() ends it.
class LeftAdminTool {
public:
    explicit LeftAdminTool(const char* seconds)
    {
        std::promise<long long> started;
        platform::set_child_watcher([&started, told = false](long long child) mutable {
            if (!told && child > 0)
                started.set_value(child);
            told = true;
        });
        waiter_ = std::thread([seconds] { platform::run_child_and_wait({"/bin/sleep", seconds}, false); });
        id_ = started.get_future().get();
        platform::set_child_watcher({});
    }
    ~LeftAdminTool()
    {
        platform::end_waited_children();
        waiter_.join();
    }
    long long id() const { return id_; }

private:
    std::thread waiter_;
    long long id_ = 0;
};

// The Admin tool of a killed run may still import a fileset that this run would import again.
TEST_F(RunLockTest, Take_LeftWithItsAdminToolRunning_WaitsForItOrIsRefusedAfterTheWait)
{
    const long long dead = ended_process();
    struct Case {
        const char* name;
        const char* tool_runs_for;
        std::chrono::milliseconds wait;
        bool taken;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"ends within the wait", "1", 20s, true,
         {"still runs, perhaps importing a fileset; waiting up to 20 seconds for it to end before this run starts.",
          "The Zenthora Admin tool of that run has ended.", "ended without letting go of the folder"}},
        {"runs on after the wait", "30", 1s, false,
         {"still runs, perhaps importing a fileset; waiting up to 1 seconds",
          "still runs after 1 seconds, perhaps importing a fileset that this run would import again. Let it end, "
          "then start again. Nothing was emptied or sent."}},
        {"no wait (the window)", "30", 0ms, false,
         {"still runs, perhaps importing a fileset that this run would import again. Let it end, then start again."}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        said.clear();
        const LeftAdminTool tool(test.tool_runs_for);
        fs::create_directories(folders.cache);
        const Json left{{"program", "main_app"}, {"started", "2027-01-04T08:00:00+01:00"}, {"process", dead},
                        {"admin_tool_process", tool.id()}};
        leave_lock_of(left);

        const auto lock = take(engine::console_program, test.wait);
        EXPECT_EQ(static_cast<bool>(lock), test.taken) << all_said();
        ASSERT_EQ(said.size(), test.expected.size()) << all_said();
        EXPECT_TRUE(said_has("The Zenthora Admin tool (process " + std::to_string(tool.id()) +
                             ") started by the run main_app, started 2027-01-04 08:00:00 (process " +
                             std::to_string(dead) + ")"))
            << all_said();
        for (std::size_t index = 0; index < said.size(); ++index)
            EXPECT_NE(said[index].find(test.expected[index]), std::string::npos) << said[index];
        if (!test.taken) {
            EXPECT_EQ(holder(), left) << "a refused run must leave the tool named for the next one";
        }
    }
}

// What the Admin tool runs for is named in the lock while it runs, and taken out when it ends.
TEST_F(RunLockTest, AdminChild_WhileItRuns_NamedInTheLock)
{
    const auto lock = take();
    ASSERT_TRUE(lock);
    // The lock names the child once it has been started, which the child itself may outrun: it
    // looks until the name is there (or a few seconds have gone), then shows the lock.
    const platform::ChildOutcome seen = platform::run_child_and_wait(
        {"/bin/sh", "-c",
         "for try in $(seq 200); do grep -q admin_tool_process \"$1\" && break; sleep 0.02; done; cat \"$1\"", "sh",
         lock_file().string()},
        true);
    ASSERT_TRUE(seen.started);
    const Json while_running = parse_json_or_discarded(seen.standard_output);
    ASSERT_TRUE(while_running.contains("admin_tool_process")) << seen.standard_output;
    EXPECT_GT(while_running["admin_tool_process"].get<long long>(), 0);
    EXPECT_NE(while_running["admin_tool_process"], platform::current_process_id());
    EXPECT_FALSE(holder().contains("admin_tool_process")) << read_file(lock_file());
    EXPECT_EQ(holder()["program"], "main_app");
}

} // namespace
