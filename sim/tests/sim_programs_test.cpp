// The simulator's programs as processes: zenthora-sim's start and stop, zenthora-admin-sim's
// three argument lists against a simulator, and the network-namespace script.
#include "sim_test_helpers.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using sim_test::RunningSimulator;
using test_support::read_file;

// Starts the built programs and the script as child processes and judges them by exit status,
// output and the files they leave. Most runs that end by themselves need only the run helper; the
// stop-signal test keeps its own QProcess, because it must signal a program that is still running.
// The AdminProgram tests pair each admin process with the fixture's simulator, which the process
// finds through ZENTHORA_SIM_DATA, and then read the simulator's state to see what changed. The
// namespace tests also look through /proc and need sh, python3 and ip.
const fs::path bin = ZT_SIM_BIN_DIR;

// What is known of a process once it has ended. An exit_code of -1 means that it did not end
// normally, which no real exit status can be mistaken for.
struct Finished {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Hands the arguments over as a list with no shell between, so the space and the quote in a
// password such as pa ss"word arrive unchanged. The given variables are added to the test's own
// environment.
Finished run(const fs::path& program, const std::vector<std::string>& arguments,
             const std::map<std::string, std::string>& environment = {}, int limit_ms = 60000)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A value inherited from the surrounding shell would lead the admin program to some other
    // simulator, and the locator tests need it unset. It is removed before the given variables go
    // in, so that a test can still set it.
    env.remove(QStringLiteral("ZENTHORA_SIM_DATA"));
    for (const auto& [name, value] : environment)
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    process.setProcessEnvironment(env);
    QStringList list;
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);
    process.start(QString::fromStdString(program.string()), list);
    // A program that reads standard input gets end of file instead of waiting until the time
    // limit.
    process.closeWriteChannel();
    // A killed process has no normal exit, so after a timeout the caller gets -1 with the output
    // that had arrived. The second wait lets QProcess see the end before its status is read.
    if (!process.waitForFinished(limit_ms)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

// --- zenthora-sim ------------------------------------------------------------------------

class SimulatorProgram : public ::testing::TestWithParam<int> {};

// The parameter is the signal to send. Either one must bring the same orderly end: status 0,
// state.json written and sim.json removed.
TEST_P(SimulatorProgram, StopSignal_WritesStateAndEnds)
{
    test_support::TemporaryFolder folder;
    const fs::path data = folder.path() / "data";
    const fs::path seed = folder.path() / "seed.json";
    test_support::write_file(seed, R"({"query_groups": [{"id": 12, "name": "Seeded"}]})");
    QProcess process;
    // Port 0 asks the system for free ports, so the test does not depend on fixed ones.
    process.start(QString::fromStdString((bin / "zenthora-sim").string()),
                  {QStringLiteral("--data"), QString::fromStdString(data.string()), QStringLiteral("--web-port"),
                   QStringLiteral("0"), QStringLiteral("--inventory-port"), QStringLiteral("0"),
                   QStringLiteral("--seed"), QString::fromStdString(seed.string())});
    ASSERT_TRUE(process.waitForStarted());
    // waitForStarted only says that the process exists; sim.json is the sign that the simulator is
    // up. 300 tries of 20 ms allow it about 6 seconds.
    for (int i = 0; i < 300 && !fs::exists(data / "sim.json"); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(data / "sim.json")) << process.readAllStandardError().toStdString();

    ::kill(static_cast<pid_t>(process.processId()), GetParam());
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0);
    const std::string out = process.readAllStandardOutput().toStdString();
    EXPECT_NE(out.find("CA certificate: " + (data / "ca.pem").string()), std::string::npos) << out;
    // The seeded group shows that the dump holds the store's objects and is not just an empty
    // frame.
    EXPECT_EQ(Json::parse(read_file(data / "state.json"))["query_groups"][0]["name"], "Seeded");
    // A leftover sim.json would look like a running simulator to anyone waiting for it as the loop
    // above does.
    EXPECT_FALSE(fs::exists(data / "sim.json"));
}

INSTANTIATE_TEST_SUITE_P(Signals, SimulatorProgram, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "Terminate" : "Interrupt"; });

TEST(SimulatorProgramArguments, BadArgumentsOrSeed_RefusedWithStatus)
{
    test_support::TemporaryFolder folder;
    const fs::path bad_seed = folder.path() / "bad.json";
    test_support::write_file(bad_seed, R"({"payloads": [{"name": "no id"}]})");
    const std::string data = (folder.path() / "d").string();
    // A missing --data, a port that is not a number and an unknown option each end with status 2.
    // The malformed seed comes with a correct command line, so it ends with 1 and names the
    // trouble on standard error.
    EXPECT_EQ(run(bin / "zenthora-sim", {}).exit_code, 2);
    EXPECT_EQ(run(bin / "zenthora-sim", {"--data", data, "--web-port", "http"}).exit_code, 2);
    EXPECT_EQ(run(bin / "zenthora-sim", {"--data", data, "--colour", "blue"}).exit_code, 2);
    const Finished seeded = run(bin / "zenthora-sim", {"--data", data, "--web-port", "0", "--inventory-port", "0",
                                                       "--seed", bad_seed.string()});
    EXPECT_EQ(seeded.exit_code, 1);
    EXPECT_NE(seeded.err.find("numeric \"id\""), std::string::npos) << seeded.err;
}

// --- zenthora-admin-sim ------------------------------------------------------------------

class AdminProgram : public ::testing::Test {
protected:
    Finished admin(const std::vector<std::string>& arguments)
    {
        return run(bin / "zenthora-admin-sim", arguments, {{"ZENTHORA_SIM_DATA", simulator.data().string()}});
    }
    // The defaults are the account the simulator accepts; a test overrides one value to be
    // refused.
    std::vector<std::string> account(const std::string& password = "pa ss\"word", const std::string& host = "localhost")
    {
        return {"-H", host, "-u", "zt admin", "-p", password};
    }
    // Returns head followed by tail. head is a copy, so calls can be nested: with({"Admin"},
    // with(account(), {"--updateModel"})) gives Admin, the six account words and then
    // --updateModel.
    std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail)
    {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }

    // GoogleTest builds the fixture anew for each test, so identifiers and used-up faults do not
    // carry over. The first rule lets two import requests pass and answers the third with 503; the
    // second rule has its turn only after that. If it stepped in while the first was still
    // skipping, the first import would print the replacement line.
    RunningSimulator simulator{Json::parse(R"({"payloads": [{"id": 17, "name": "Existing", "payload_type": "fileset_group"}]})"),
                               Json::parse(R"([{"method": "POST", "path": "/_sim/admin/import", "skip": 2, "statuses": [503]},
                                               {"method": "POST", "path": "/_sim/admin/import", "skip": 0,
                                                "admin_output": "DETAIL: Imported fileset (1042)\n"}])")};
};

struct CheckCase {
    const char* what;
    std::string password;
    std::string host;
    int status;
};

TEST_F(AdminProgram, CredentialCheck_ExitStatusTellsTheAccount)
{
    const CheckCase cases[] = {
        {"right account", "pa ss\"word", "localhost", 0},
        {"right account by address", "pa ss\"word", "127.0.0.1", 0},
        {"wrong password", "pa ss", "localhost", 1},
        {"unknown server", "pa ss\"word", "zenthora.invalid", 1},
    };
    for (const CheckCase& test : cases)
        EXPECT_EQ(admin(account(test.password, test.host)).exit_code, test.status) << test.what;
}

TEST_F(AdminProgram, Import_PrintsDetailWithTheNewFilesetInTheGroup)
{
    const fs::path folder = simulator.data().parent_path() / "Support Tools.fileset";
    test_support::write_file(folder / "a.sh", "echo a\n");
    test_support::write_file(folder / "lib" / "b.sh", "echo b\n");
    // The group name has parentheses of its own. The reading below takes the first pair on the
    // line, so the pair with the identifier must come before any mention of the group.
    const Finished first = admin(with({"Admin"}, with(account(), {"--importFileset", folder.string(), "--filesetgroup", "Pack (2)"})));
    ASSERT_EQ(first.exit_code, 0) << first.err;

    std::istringstream lines(first.out);
    std::string line, detail;
    while (std::getline(lines, line))
        if (line.find("DETAIL:") != std::string::npos && detail.empty())
            detail = line;
    ASSERT_FALSE(detail.empty()) << first.out;
    // The second word inside the first parentheses is the identifier.
    const std::string inside = detail.substr(detail.find('(') + 1, detail.find(')') - detail.find('(') - 1);
    // From "set 1002" this leaves "1002". Without a space, npos + 1 wraps to 0 and the whole text
    // is compared.
    const std::string id = inside.substr(inside.find(' ') + 1);

    const Json state = simulator->state();
    // Index 0 is the seeded group; the import adds the new group first and the fileset after it.
    const Json& group = state["payloads"][1];
    const Json& fileset = state["payloads"][2];
    EXPECT_EQ(group["name"], "Pack (2)");
    EXPECT_EQ(group["payload_type"], "fileset_group");
    EXPECT_EQ(std::to_string(fileset["id"].get<long long>()), id);
    // The .fileset ending of the folder is not part of the name.
    EXPECT_EQ(fileset["name"], "Support Tools");
    EXPECT_EQ(fileset["parent_id"], group["id"]);
    // Paths are relative to the imported folder, nested files included, and their order is part of
    // the comparison.
    EXPECT_EQ(fileset["files"], Json::parse(R"(["a.sh", "lib/b.sh"])"));

    // A single file into a seeded group: no group is created, so the new fileset directly follows
    // the earlier three payloads.
    const Finished into_existing = admin(with({"Admin"}, with(account(), {"--importFileset", (folder / "a.sh").string(), "--filesetgroup", "Existing"})));
    EXPECT_EQ(into_existing.exit_code, 0);
    EXPECT_EQ(simulator->state()["payloads"][3]["parent_id"], 17);
}

TEST_F(AdminProgram, ImportRefusedOrReplaced_PrintsNoUsableDetail)
{
    const fs::path file = simulator.data().parent_path() / "x.fileset";
    test_support::write_file(file, "x");
    const std::vector<std::string> import = with({"Admin"}, with(account(), {"--importFileset", file.string(), "--filesetgroup", "G"}));
    // The missing path must be noticed before the simulator is asked. Otherwise this request would
    // use up one of the two skipped ones, and the good import below would meet the 503.
    const Finished missing = admin(with({"Admin"}, with(account(), {"--importFileset", "/no/such.fileset", "--filesetgroup", "G"})));
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out.find("DETAIL:"), std::string::npos);
    // The refused request does reach the simulator and counts towards the rule's skip.
    const Finished wrong_password = admin(with({"Admin"}, with(account("nope"), {"--importFileset", file.string(), "--filesetgroup", "G"})));
    EXPECT_EQ(wrong_password.exit_code, 1);
    EXPECT_EQ(wrong_password.out.find("DETAIL:"), std::string::npos);
    EXPECT_EQ(admin(import).exit_code, 0); // the fault script lets two imports pass
    const Finished failed = admin(import);
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_NE(failed.out.find("ERROR:"), std::string::npos);
    EXPECT_EQ(failed.out.find("DETAIL:"), std::string::npos);
    // The second rule answers in place of the import: its text is printed byte for byte, and
    // nothing is stored.
    const Finished replaced = admin(import);
    EXPECT_EQ(replaced.out, "DETAIL: Imported fileset (1042)\n");
    EXPECT_EQ(simulator->state()["payloads"].size(), 3u); // the group and one fileset
}

TEST_F(AdminProgram, UpdateModel_Recorded)
{
    EXPECT_EQ(admin(with({"Admin"}, with(account(), {"--updateModel"}))).exit_code, 0);
    EXPECT_EQ(admin(with({"Admin"}, with(account("nope"), {"--updateModel"}))).exit_code, 1);
    // Only the accepted account leaves a record, with the host and user as given on the command
    // line.
    const Json updates = simulator->state()["model_updates"];
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]["host"], "localhost");
    EXPECT_EQ(updates[0]["user"], "zt admin");
}

TEST_F(AdminProgram, OtherArgumentLists_RefusedAsUsage)
{
    // The order of the arguments is fixed: the same values with -u before -H, or --filesetgroup
    // before --importFileset, are refused. Admin is case-sensitive, must come before an action and
    // must not come before a bare account check.
    const std::vector<std::vector<std::string>> lists{
        {},
        with({"Admin"}, account()),
        with(account(), {"--updateModel"}),
        with({"admin"}, with(account(), {"--updateModel"})),
        with({"Admin"}, with(account(), {"--importFileset", "/x"})),
        with({"Admin"}, with(account(), {"--filesetgroup", "G", "--importFileset", "/x"})),
        {"-u", "zt admin", "-H", "localhost", "-p", "pa ss\"word"},
        with(account(), {"extra"}),
    };
    for (const auto& list : lists)
        EXPECT_EQ(admin(list).exit_code, 2) << ::testing::PrintToString(list);
    // Two of the rows ask for --updateModel with the right account, so a list that was let through
    // would leave a record here.
    EXPECT_TRUE(simulator->state()["model_updates"].empty());
}

TEST(AdminProgramLocator, NoSimulatorToBeFound_EndsWithStatus3)
{
    // Needs a build folder without a locator file beside the program; run has already taken the
    // variable away, so neither way to a simulator is left.
    const Finished lost = run(bin / "zenthora-admin-sim", {"-H", "localhost", "-u", "u", "-p", "p"});
    EXPECT_EQ(lost.exit_code, 3);
    EXPECT_NE(lost.err.find("ZENTHORA_SIM_DATA"), std::string::npos) << lost.err;
}

TEST(AdminProgramLocator, LocatorFileBesideIt_LeadsToTheSimulator)
{
    RunningSimulator simulator;
    // The program looks for the locator file in its own folder. A copy elsewhere keeps that file
    // out of the build folder, where it would upset the test above.
    const fs::path installed = simulator.data().parent_path() / "Applications" / "Zenthora Admin";
    fs::create_directories(installed.parent_path());
    fs::copy_file(bin / "zenthora-admin-sim", installed);
    test_support::write_file(installed.parent_path() / "zenthora-sim-locator.json",
                             Json{{"data_folder", simulator.data().string()}}.dump());
    EXPECT_EQ(run(installed, {"-H", "localhost", "-u", "zt admin", "-p", "pa ss\"word"}).exit_code, 0);
}

// --- with-simulator.sh -------------------------------------------------------------------

std::vector<std::string> processes_mentioning(const std::string& text)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        // cmdline holds the arguments separated by NUL bytes, so the text must lie within one
        // argument to be found. Entries without such a file read as empty and do not match.
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string command{std::istreambuf_iterator<char>(in), {}};
        if (command.find(text) != std::string::npos && entry.path().filename() != std::to_string(::getpid()))
            found.push_back(entry.path().filename().string() + ": " + command);
    }
    return found;
}

TEST(NamespaceScript, Command_ReachesBothPortsAndLeavesNothingBehind)
{
    test_support::TemporaryFolder folder;
    const fs::path data = folder.path() / "sim-data";
    // An unusual sleep time, so that a search of the process list finds this test's sleep and no
    // other.
    const std::string marker = "987.654321";
    // Python's default TLS context trusts SSL_CERT_FILE, as the uploader does.
    const std::string probe =
        "import json, os, ssl, urllib.request\n"
        "for port, path in ((443, '/api/config/v1/server-license'), (20445, '/inv/api/v1/query/')):\n"
        "    req = urllib.request.Request(f'https://127.0.0.1:{port}{path}', headers={'Authorization': 'ns-token'})\n"
        "    try:\n"
        "        print(port, urllib.request.urlopen(req, context=ssl.create_default_context()).status)\n"
        "    except urllib.error.HTTPError as e:\n"
        "        print(port, e.code)\n";
    // The background sleep outlasts the command, so the script has to end it. The probe is passed
    // as $0, which saves quoting Python inside the shell text. Status 7 appears only if the probe
    // succeeded, ZENTHORA_SIM_DATA was set and the script hands on the command's own status.
    const Finished finished = run(bin / "with-simulator.sh",
                                  {"--data", data.string(), "--token", "ns-token", "--", "sh", "-c",
                                   "sleep " + marker + " & python3 -c \"$0\" && test -n \"$ZENTHORA_SIM_DATA\" && exit 7", probe});
    EXPECT_EQ(finished.exit_code, 7) << finished.err;
    // A 405 is enough for the second port: a refused token would give 401, and a failed connection
    // would give no status at all.
    EXPECT_EQ(finished.out, "443 200\n20445 405\n") << finished.err;
    EXPECT_TRUE(processes_mentioning(marker).empty());
    EXPECT_TRUE(processes_mentioning(data.string()).empty());
    EXPECT_TRUE(fs::exists(data / "state.json")); // the simulator was stopped, not killed
    const std::vector<Json> log = sim::read_request_log(data / "requests.jsonl");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1]["port"], 20445);
}

TEST(NamespaceScript, WithoutSimulator_RunsTheCommandInAPrivateNetwork)
{
    // ip -o prints one line per interface, so the first 1 is a count; the second is the variable's
    // value.
    const Finished finished = run(bin / "with-simulator.sh",
                                  {"--no-simulator", "--", "sh", "-c", "ip -o link show up | grep -c . ; echo $ZENTHORA_SIM_NAMESPACE"});
    EXPECT_EQ(finished.exit_code, 0) << finished.err;
    EXPECT_EQ(finished.out, "1\n1\n"); // only the loopback is up
}

} // namespace
