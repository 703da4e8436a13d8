// The Admin tool's command line, run for real against a stand-in program that records its
// arguments, and the reading of the fileset identifier from the tool's output.
#include "modules/zenthora_admin.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <unistd.h>

using namespace zenthora_admin;
using test_support::CapturedStdout;
using test_support::TemporaryFolder;

namespace fs = std::filesystem;

namespace {

// Everything a shell would make something of, plus blanks and both quotes.
const std::string awkward_password = "p a\"s's $HOME;rm -rf * `id` \\ | & > x\t!";
// Passed on as the value after -H and expected back unchanged; the recording program stands in for
// the tool, so this host need not exist.
const std::string server = "zt.example.com";

// Splits the recorded bytes at their NUL terminators. NUL is the one byte an argument cannot
// contain, so blanks, quotes and line breaks inside an argument survive. For "-H", NUL, "zt", NUL
// the ends are found at 2 and 5, giving two items. An empty argument is kept as an empty string,
// and bytes after the last NUL are dropped.
std::vector<std::string> recorded_arguments(const fs::path& file)
{
    const std::string bytes = test_support::read_file(file);
    std::vector<std::string> arguments;
    size_t start = 0;
    for (size_t end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start)) {
        arguments.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

// Polls every 20 ms and gives up after about 20 seconds. A file that is already there returns true
// at once. True only means that the name exists, not that the contents are complete, which is why
// the callers wait for a separate ".done" file.
bool wait_for_file(const fs::path& file)
{
    // A steady clock keeps the limit right even if the system time is changed meanwhile.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Children of this process that ended without being reaped.
int zombie_children()
{
    int zombies = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        // Many entries of /proc are not processes, and a process may end during the loop. The file
        // then fails to open, the reading loop does not run and state stays empty.
        std::ifstream status(entry.path() / "status");
        std::string line;
        std::string state;
        std::string ppid;
        while (std::getline(status, line)) {
            if (line.starts_with("State:"))
                state = line.substr(6);
            else if (line.starts_with("PPid:"))
                ppid = line.substr(5);
        }
        // A zombie's line reads "State:", a tab, then "Z (zombie)". The state is tested first, so
        // std::stoi, which throws on text without a number, is not reached for entries that gave
        // no lines. It skips the tab in front of the parent's number.
        if (state.find('Z') != std::string::npos && std::stoi(ppid) == getpid())
            ++zombies;
    }
    return zombies;
}

// Directs the module at the recording program and steers that program through environment
// variables, which it inherits when started. A test sets the output, exit status or release file
// before the call and reads args_file after it.
class AdminCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resets first and fills in afterwards, so nothing from an earlier test is left and the
        // credentials below are kept.
        state() = State();
        state().zt_admin_path = ZT_RECORD_ARGS_PROGRAM;
        state().admin_user = "admin user";
        state().admin_password = awkward_password;
        setenv("ZT_RECORD_ARGS_FILE", args_file.c_str(), 1);
    }

    void TearDown() override
    {
        // Environment variables belong to the whole process, so an exit status or output left set
        // would steer the program in later tests.
        for (const char* name : {"ZT_RECORD_ARGS_FILE", "ZT_RECORD_OUTPUT", "ZT_RECORD_EXIT", "ZT_RECORD_WAIT_FOR"})
            unsetenv(name);
        state() = State();
    }

    // Has to stand before args_file: members are initialised in the order of declaration, and
    // args_file is built from this folder's path.
    TemporaryFolder folder;
    fs::path args_file = folder.path() / "args";
};

TEST_F(AdminCommandTest, CredentialCheck_ArgumentsArriveUnchanged_OnePerItem)
{
    EXPECT_TRUE(zt_admin_auth_check(server));
    // The password arrives as a single item although it holds blanks, quotes and shell characters,
    // so no shell may take the command apart. Unlike the two commands below, this one has no
    // leading "Admin" word.
    EXPECT_EQ(recorded_arguments(args_file),
              (std::vector<std::string>{"-H", server, "-u", "admin user", "-p", awkward_password}));
}

TEST_F(AdminCommandTest, FilesetImport_ArgumentsArriveUnchanged_OnePerItem)
{
    // The import needs a readable identifier in the output, or upload_fileset throws instead of
    // returning.
    setenv("ZT_RECORD_OUTPUT", "DETAIL: imported (fileset 31)\n", 1);
    // The package is not created; only its path, with a blank, a quote and a dollar sign in it,
    // matters here.
    const fs::path fileset = folder.path() / "my fileset's $dir" / "Tool v2.pkg";
    CapturedStdout out;
    EXPECT_EQ(upload_fileset(server, fileset, "Pack Group (2)"), "31");
    EXPECT_EQ(recorded_arguments(args_file),
              (std::vector<std::string>{"Admin", "-H", server, "-u", "admin user", "-p", awkward_password,
                                        "--importFileset", fileset.string(), "--filesetgroup", "Pack Group (2)"}));
}

TEST_F(AdminCommandTest, ModelUpdate_ReturnsBeforeTheToolEnds_AndLeavesNoZombie)
{
    const fs::path release = folder.path() / "release";
    // The release file does not exist yet, so the program holds on until the test creates it.
    setenv("ZT_RECORD_WAIT_FOR", release.c_str(), 1);
    update_model(server);
    // The tool is still waiting for the release file, so a call that waited would never get here.
    EXPECT_FALSE(fs::exists(args_file.string() + ".done"));
    test_support::write_file(release, "");
    // The program runs on its own after update_model has returned, so its recording may be read
    // only once this file has appeared.
    ASSERT_TRUE(wait_for_file(args_file.string() + ".done"));
    EXPECT_EQ(recorded_arguments(args_file),
              (std::vector<std::string>{"Admin", "-H", server, "-u", "admin user", "-p", awkward_password,
                                        "--updateModel"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // let the tool's exit settle
    // update_model returns before the tool ends, so the ended child still has to be collected by
    // some other means. The count covers all children of the test process, not just this one.
    EXPECT_EQ(zombie_children(), 0);
}

TEST_F(AdminCommandTest, ModelUpdate_ToolMissing_ReturnsQuietly)
{
    state().zt_admin_path = (folder.path() / "missing").string();
    CapturedStdout out;
    // A tool that cannot be started is no error here: no exception and no output. upload_fileset
    // throws AdminError in the same situation.
    update_model(server);
    EXPECT_EQ(out.text(), "");
}

// The status is text because it is handed over through an environment variable.
struct ExitCase {
    const char* exit_status;
    bool expected;
};

TEST_F(AdminCommandTest, CredentialCheck_ExitStatus_DecidesTheResult)
{
    for (const ExitCase c : {ExitCase{"0", true}, ExitCase{"1", false}, ExitCase{"2", false}, ExitCase{"255", false}}) {
        // The final 1 replaces an existing value; with 0 the first status would stay in force for
        // all rows.
        setenv("ZT_RECORD_EXIT", c.exit_status, 1);
        EXPECT_EQ(zt_admin_auth_check(server), c.expected) << "exit status " << c.exit_status;
    }
}

TEST_F(AdminCommandTest, CredentialCheck_NothingStartable_IsFalse)
{
    // Run through a shell, this script would exit with 0 and count as success, so a false result
    // also shows that it was not started that way.
    test_support::write_file(folder.path() / "not-executable", "#!/bin/sh\nexit 0\n");
    // Three ways in which a start fails: no such file, a folder, and a file without the execute
    // permission.
    for (const fs::path& path : {folder.path() / "missing", folder.path(), folder.path() / "not-executable"}) {
        state().zt_admin_path = path.string();
        EXPECT_FALSE(zt_admin_auth_check(server)) << path;
    }
}

struct ImportFailureCase {
    const char* name;
    const char* output;
    const char* expected_words; // in the error message
};

TEST_F(AdminCommandTest, FilesetImport_NoUsableIdentifierInOutput_RaisesErrorNamingTheFileset)
{
    // The first two rows lack a DETAIL line and the third has only one word in its parentheses. In
    // the last three a second word is found but refused, because it is a dot, two dots or contains
    // a slash.
    const ImportFailureCase cases[] = {
        {"no DETAIL line", "Login failed\n", "no \"DETAIL:\" line"},
        {"nothing written", "", "no \"DETAIL:\" line"},
        {"one word", "DETAIL: (fileset)\n", "no identifier"},
        {"identifier dot", "DETAIL: imported (fileset .)\n", "reported \".\" as the identifier"},
        {"identifier dot dot", "DETAIL: imported (fileset ..)\n", "reported \"..\" as the identifier"},
        {"identifier with a slash", "DETAIL: imported (fileset 12/../13)\n", "reported \"12/../13\""},
    };
    for (const ImportFailureCase& c : cases) {
        setenv("ZT_RECORD_OUTPUT", c.output, 1);
        CapturedStdout out;
        try {
            upload_fileset(server, folder.path() / "Agent.pkg", "Group");
            // Unlike FAIL, this does not leave the test, so the remaining rows still run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const AdminError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("Agent.pkg"), std::string::npos) << message;
            EXPECT_NE(message.find(c.expected_words), std::string::npos) << message;
            // The password is part of the command line, so an error text that quoted the command
            // would give it away.
            EXPECT_EQ(message.find(awkward_password), std::string::npos) << message;
        }
    }
}

TEST_F(AdminCommandTest, FilesetImport_ToolMissing_RaisesErrorNamingThePath)
{
    state().zt_admin_path = (folder.path() / "missing").string();
    try {
        upload_fileset(server, folder.path() / "Agent.pkg", "Group");
        FAIL() << "no error";
    } catch (const AdminError& error) {
        EXPECT_NE(std::string(error.what()).find(state().zt_admin_path), std::string::npos) << error.what();
    }
}

TEST_F(AdminCommandTest, FilesetImport_TracesTheDetailLine_NotTheCommandLine)
{
    setenv("ZT_RECORD_OUTPUT", "Connecting\r\nDETAIL: Fileset imported (fileset 4711)\r\nDone\r\n", 1);
    CapturedStdout out;
    EXPECT_EQ(upload_fileset(server, folder.path() / "Agent.pkg", "Group"), "4711");
    // The exact comparison leaves no room for the other output lines or the command line with its
    // password. The carriage return is also gone from the end of the traced line.
    EXPECT_EQ(out.text(), "DETAIL: Fileset imported (fileset 4711)\n");
}

// A tool that does not end is said to be waited for, from the waiting thread, once an interval;
// the tool here ends only when told, after the second line.
struct WaitingCase {
    const char* name;
    bool import;
    std::string doing;
};

class AdminWaitingTest : public AdminCommandTest, public ::testing::WithParamInterface<WaitingCase> {};

TEST_P(AdminWaitingTest, ToolStillRunning_SaysWhatIsWaitedForAndHowLong_OnceAnInterval)
{
    const WaitingCase& c = GetParam();
    const fs::path release = folder.path() / "release";
    setenv("ZT_RECORD_WAIT_FOR", release.c_str(), 1);
    setenv("ZT_RECORD_OUTPUT", "DETAIL: imported (fileset 31)\n", 1);
    state().waiting_interval = std::chrono::seconds(1);
    const std::thread::id waiting_thread = std::this_thread::get_id();
    std::vector<std::string> lines;
    bool told_elsewhere = false;
    state().still_waiting = [&](const std::string& line) {
        told_elsewhere = told_elsewhere || std::this_thread::get_id() != waiting_thread;
        lines.push_back(line);
        if (lines.size() == 2)
            test_support::write_file(release, "");
    };
    CapturedStdout out;
    if (c.import)
        EXPECT_EQ(upload_fileset(server, folder.path() / "X.fileset", "Group"), "31");
    else
        EXPECT_TRUE(zt_admin_auth_check(server));
    EXPECT_FALSE(told_elsewhere);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_LE(lines.size(), 3u); // the tool may take a moment to see the release
    EXPECT_EQ(lines[0], "Still waiting for the Zenthora Admin tool " + c.doing + ": 1 s");
    EXPECT_EQ(lines[1], "Still waiting for the Zenthora Admin tool " + c.doing + ": 2 s");
}

INSTANTIATE_TEST_SUITE_P(Commands, AdminWaitingTest,
                         ::testing::Values(WaitingCase{"import", true, "to import \"X.fileset\""},
                                           WaitingCase{"account_check", false, "to check the administrator account"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdminCommandTest, ToolEndingWithinTheInterval_NoWaitingLine)
{
    setenv("ZT_RECORD_OUTPUT", "DETAIL: imported (fileset 31)\n", 1);
    std::vector<std::string> lines;
    state().still_waiting = [&](const std::string& line) { lines.push_back(line); };
    CapturedStdout out;
    EXPECT_EQ(upload_fileset(server, folder.path() / "X.fileset", "Group"), "31");
    EXPECT_TRUE(lines.empty());
}

// The console's two questions of this module, in the order the console asks them.
std::optional<std::string> ask_both()
{
    const std::optional<std::string> missing = ask_user();
    return missing ? missing : ask_password();
}

TEST(AdminConsole, UserInput_PromptsAndKeepsTheAnswersAsTyped)
{
    state() = State();
    std::istringstream input("  admin user \n" + awkward_password + "\n");
    std::streambuf* previous = std::cin.rdbuf(input.rdbuf());
    {
        CapturedStdout out;
        EXPECT_EQ(ask_both(), std::nullopt);
        EXPECT_EQ(out.text(), "Zenthora Admin Username: Zenthora Admin password: ");
    }
    std::cin.rdbuf(previous);
    EXPECT_EQ(state().admin_user, "  admin user ");
    EXPECT_EQ(state().admin_password, awkward_password);
    state() = State();
}

TEST(AdminConsole, UserInput_InputEnds_NamesTheAnswerNotGiven)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "the Zenthora Admin user name"},
        {"admin\n", "the Zenthora Admin password"},
    };
    for (const auto& [input, missing] : cases) {
        SCOPED_TRACE(missing);
        state() = State();
        std::istringstream typed(input);
        std::streambuf* previous = std::cin.rdbuf(typed.rdbuf());
        {
            CapturedStdout out;
            EXPECT_EQ(ask_both(), missing);
        }
        std::cin.rdbuf(previous);
        EXPECT_EQ(state().admin_password, "");
    }
    state() = State();
}

// --- Reading the identifier -----------------------------------------------------------------

struct DetailCase {
    const char* name;
    std::string output;
    std::optional<std::string> expected;
};

TEST(FilesetIdFromOutput, DetailLines_YieldTheSecondWordOrNothing)
{
    // Only the first line containing "DETAIL:" counts, even if a later one would fit. The text
    // after that line's first opening parenthesis runs to the next parenthesis of either kind or
    // the line end, and its second word is the result. So "(fileset 5 (group 9))" yields "5",
    // while "(fileset (id 3))" leaves just "fileset" and yields nothing. A lone carriage return
    // and the Unicode line separator end a line too.
    const DetailCase cases[] = {
        {"two words", "Importing\nDETAIL: Fileset imported (fileset 1234)\n", "1234"},
        {"three words", "DETAIL: done (fileset 77 created)", "77"},
        {"first of several", "DETAIL: ok (id 1)\nDETAIL: ok (id 2)\n", "1"},
        {"nested parentheses", "DETAIL: ok (fileset 5 (group 9))", "5"},
        {"nested before the second word", "DETAIL: ok (fileset (id 3))", std::nullopt},
        {"runs of white space", "DETAIL:\t(  fileset \t 88  )", "88"},
        {"crlf line breaks", "a\r\nDETAIL: (a b)\r\nDETAIL: (c d)\r\n", "b"},
        {"cr alone ends a line", "DETAIL: none\rDETAIL: (a b)", std::nullopt},
        {"unicode line separator ends a line", "DETAIL: none\xe2\x80\xa8 (a b)", std::nullopt},
        {"DETAIL inside a line", "[info] DETAIL: (fileset 9)", "9"},
        {"first parenthesis of the line", "x (a b) DETAIL: (c d)", "b"},
        {"no closing parenthesis", "DETAIL: (fileset 12", "12"},
        {"no DETAIL line", "Error: login failed\n", std::nullopt},
        {"empty output", "", std::nullopt},
        {"no parenthesis", "DETAIL: fileset 12", std::nullopt},
        {"one word", "DETAIL: (fileset)", std::nullopt},
        {"empty parentheses", "DETAIL: ()", std::nullopt},
        {"first DETAIL line unusable", "DETAIL: failed\nDETAIL: (fileset 3)", std::nullopt},
        {"lower case detail", "detail: (fileset 3)", std::nullopt},
    };
    for (const DetailCase& c : cases)
        EXPECT_EQ(fileset_id_from_output(c.output), c.expected) << c.name;
}

} // namespace
