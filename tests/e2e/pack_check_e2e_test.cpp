// CTest labels: plist (it reads or writes property lists, so it also runs against libplist 2.7)
// main_app --check as a pack author's CI runs it: no simulator is started, so any request would
// fail; the sample packs check without errors, a broken pack fails the step, the JSON form has
// its shape, the base folder is left exactly as it was and the temporary folder is left empty.
#include "support/e2e_fixture.h"
#include "support/full_run_packs.h"

#include "support/test_support.h"

#include <QCryptographicHash>
#include <QFile>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::EndToEndTest;
using e2e::Host;

// Pairs of category and pack name. The JSON test takes its expected number of packs from the size
// of this list, but the first test spells out "Checked 7 packs", so a pack added to or dropped
// from the list needs that line changed as well.
const std::vector<std::pair<std::string, std::string>>& sample_packs = e2e::full_run_sample_packs();

// Profiles copied as they are from public projects (tests/fixtures/realworld): their
// PayloadIdentifier does not hold their PayloadUUID, which is what the warning is for.
const std::set<std::string> real_world_profiles_without_uuid_in_identifier{
    "iOS Wi-Fi Onboarding/MDM Debug Logging.mobileconfig",
    "iOS Wi-Fi Onboarding/custom_wifi_scep_certchain_example.mobileconfig",
    "macOS Accessibility Defaults/com.apple.universalaccess.mobileconfig",
    "macOS Accessibility Defaults/screensaver.mobileconfig",
    "macOS Security Essentials/com.github.macadmins.Nudge.mobileconfig",
};

// Hex SHA-256 of the file's bytes. A file that cannot be opened or read gives the word
// "unreadable" instead of a failure, so snapshot() still gets an entry for it and compares its
// size and time.
std::string content_hash(const fs::path& file)
{
    // The condition below opens the file before addData reads it to its end; the short circuit
    // keeps addData away from a device that is not open.
    QFile input(QString::fromStdString(file.string()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!input.open(QIODevice::ReadOnly) || !hash.addData(&input))
        return "unreadable";
    return hash.result().toHex().toStdString();
}

// Every entry under the folder: its kind, and for a file its size, time and content.
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    // The map is sorted by relative path, so two snapshots compare equal whatever order the
    // directory iterator delivers the entries in.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        // A folder is recorded by its kind alone. Its modification time is left out, so the
        // comparison notices an added or missing entry by its name, not by the folder's time.
        if (entry.is_directory()) {
            entries[name] = "folder";
            continue;
        }
        // The time is part of the value, so a file rewritten with the same bytes but a new time
        // still counts as changed.
        entries[name] = std::to_string(entry.file_size()) + " " +
                        std::to_string(entry.last_write_time().time_since_epoch().count()) + " " +
                        content_hash(entry.path());
    }
    return entries;
}

// Gives each test a temporary folder of its own, handed to the program as TMPDIR, so that whatever
// a check leaves there can be seen. A test installs the program before it calls check(), which
// runs main_app from the program folder.
class PackCheckRun : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        temporary = work_folder() / "tmp";
        fs::create_directories(temporary);
    }

    // Puts --check ahead of the arguments and runs main_app with empty standard input. With no
    // arguments the program checks the packs staged in the base folder, which is how the first two
    // tests use it.
    e2e::ProgramRun check(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{"--check"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run_program(program_folder() / "main_app", command, "", {{"TMPDIR", temporary.string()}});
    }

    // A cache and working folders as a run leaves them, the sample packs staged.
    void stage_samples_beside_a_run_s_leftovers()
    {
        for (const auto& [category, pack] : sample_packs)
            place_sample_pack(category, pack);
        stage_cached_packs();
        // Files like those of an earlier run: an extracted query and a written dashboard. The
        // tests take their snapshot after this point, so a check that cleaned up or overwrote
        // these would fail the comparison.
        test_support::write_file(base_folder() / "extracted" / "Earlier" / "IQ_Left.json", "{\"id\": 1}");
        test_support::write_file(base_folder() / "cache" / "dashboards" / "DR_Earlier.json", "{\"panels\": []}");
    }

    fs::path temporary;
};

// The output without its last line, which holds the counts. Empty output gives an empty list, as
// pop_back on an empty vector is undefined. The caller has to know that the last line really is
// the counts line.
std::vector<std::string> finding_lines(const std::string& output)
{
    std::vector<std::string> lines = test_support::lines_of(output);
    if (!lines.empty())
        lines.pop_back(); // the counts
    return lines;
}

} // namespace

TEST_F(PackCheckRun, StagedSamplePacks_NoErrors_BaseFolderAsItWas_NothingLeftInTemporary)
{
    install_program(Host::macos);
    stage_samples_beside_a_run_s_leftovers();
    // Taken after the staging and before the check, so it covers the packs, the cache and the
    // leftovers.
    const auto before = snapshot(base_folder());

    const e2e::ProgramRun run = check({});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0) << run.standard_output << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
    const std::vector<std::string> lines = test_support::lines_of(run.standard_output);
    ASSERT_FALSE(lines.empty());
    // The 5 is the number of profiles in real_world_profiles_without_uuid_in_identifier, one
    // warning for each. The set comparison below then shows that they are the right five.
    EXPECT_EQ(lines.back(), "Checked 7 packs: 0 errors, 5 warnings.");
    std::set<std::string> warned;
    for (const std::string& line : finding_lines(run.standard_output)) {
        // Cuts the member out of a line "pack: member: warning rule: message"; 6 is the length of
        // ".zip: ". For "P.zip: P/a.mobileconfig: warning profile-uuid-unused: ..." pack_end is 1,
        // the member starts at 7, member_end is 23, and the 16 characters between are
        // "P/a.mobileconfig".
        const std::size_t pack_end = line.find(".zip: ");
        ASSERT_NE(pack_end, std::string::npos) << line;
        const std::size_t member_end = line.find(": warning profile-uuid-unused: ", pack_end + 6);
        // A finding of another rule, or an error in place of a warning, has no such text and stops
        // the test here with the line shown.
        ASSERT_NE(member_end, std::string::npos) << line;
        warned.insert(line.substr(pack_end + 6, member_end - pack_end - 6));
    }
    // Equality works both ways: a profile that lost its warning fails, and so does a new profile
    // that gained one.
    EXPECT_EQ(warned, real_world_profiles_without_uuid_in_identifier);

    EXPECT_EQ(snapshot(base_folder()), before);
    EXPECT_TRUE(fs::is_empty(temporary)) << "the check's temporary folder is removed after it";
}

TEST_F(PackCheckRun, JsonForm_HasItsShapeOnStandardOutput_StrictFailsOnWarnings)
{
    install_program(Host::windows);
    stage_samples_beside_a_run_s_leftovers();
    const auto before = snapshot(base_folder());

    const e2e::ProgramRun run = check({"--json", "--strict"});
    ASSERT_TRUE(run.finished);
    // The same packs gave exit code 0 in the test above; only --strict turns their warnings into
    // 1.
    EXPECT_EQ(run.exit_code, 1) << run.standard_error;
    const Json report = Json::parse(run.standard_output);
    // "packs" is the only member of the report. The exact sizes here and below make a member that
    // is added to the JSON form fail the test until it is updated.
    ASSERT_EQ(report.size(), 1u);
    ASSERT_EQ(report["packs"].size(), sample_packs.size());
    std::set<std::string> collections;
    std::size_t warnings = 0;
    for (const Json& pack : report["packs"]) {
        // The three members are pack, collection and findings.
        ASSERT_EQ(pack.size(), 3u) << pack;
        EXPECT_EQ(pack["pack"], pack["collection"].get<std::string>() + ".zip");
        collections.insert(pack["collection"].get<std::string>());
        for (const Json& finding : pack["findings"]) {
            ASSERT_EQ(finding.size(), 4u) << finding;
            EXPECT_EQ(finding["severity"], "warning");
            EXPECT_EQ(finding["rule"], "profile-uuid-unused");
            EXPECT_TRUE(finding["member"].is_string());
            EXPECT_TRUE(finding["message"].is_string());
            ++warnings;
        }
    }
    // A set drops duplicates, so equal sizes mean that each pack was reported under a collection
    // name of its own.
    EXPECT_EQ(collections.size(), sample_packs.size());
    EXPECT_EQ(warnings, real_world_profiles_without_uuid_in_identifier.size());
    EXPECT_EQ(snapshot(base_folder()), before);
}

TEST_F(PackCheckRun, PacksNamedOnTheCommandLine_ErrorsExitOne_BrokenCommandLineExitsTwo)
{
    install_program(Host::macos);
    // The three packs cover the outcomes: an array where a smart group must be an object is an
    // error, a lower-case sg_ prefix is a warning, and a second top folder is a warning whose name
    // also holds U+202E, the right-to-left override that reorders text on a screen.
    const fs::path broken = make_pack("macos", "Broken.zip", {{"Broken/SG_Group.json", "[1]"}});
    const fs::path warned = make_pack("macos", "Warned.zip", {{"Warned/sg_group.json", "{}"}});
    const fs::path hostile = make_pack("macos", "Hostile.zip", {{"Hostile/IQ_Q.json", "{\"id\": 1}"},
                                                                 {"Other\u202Egnp.exe/x", "x"}});

    const e2e::ProgramRun error = check({broken.string()});
    EXPECT_EQ(error.exit_code, 1) << error.standard_output;
    // The list has exactly one element, so a second finding for this pack would fail as well as a
    // change of wording.
    EXPECT_EQ(finding_lines(error.standard_output),
              std::vector<std::string>{"Broken.zip: Broken/SG_Group.json: error smart-group-file: The file does not "
                                       "hold a smart group (a JSON object). A run refuses the pack before it sends "
                                       "anything to the server. Correct the file and check again."});

    const e2e::ProgramRun warning = check({warned.string()});
    EXPECT_EQ(warning.exit_code, 0) << warning.standard_output;
    // One pack and one warning, which also covers the singular forms; the first test covers the
    // plural.
    EXPECT_EQ(test_support::lines_of(warning.standard_output).back(), "Checked 1 pack: 0 errors, 1 warning.");
    EXPECT_EQ(check({"--strict", warned.string()}).exit_code, 1);

    // A folder names its packs, in name order.
    const e2e::ProgramRun folder = check({cache_folder("macos").string()});
    // One error among the three packs is enough for exit code 1, although the other two only have
    // warnings.
    EXPECT_EQ(folder.exit_code, 1);
    const std::vector<std::string> lines = finding_lines(folder.standard_output);
    ASSERT_EQ(lines.size(), 3u) << folder.standard_output;
    EXPECT_TRUE(lines[0].starts_with("Broken.zip: ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("Hostile.zip: Other\\u202egnp.exe/x: warning several-top-folders: "))
        << lines[1];
    EXPECT_EQ(folder.standard_output.find("\u202E"), std::string::npos) << "a raw reordering character";
    EXPECT_TRUE(lines[2].starts_with("Warned.zip: Warned/sg_group.json: warning kind-differs-by-host: ")) << lines[2];

    // A build machine of another system, where the rest of the program only names that system.
    const e2e::ProgramRun unsupported_host =
        run_program(program_folder() / "main_app", {"--check", cache_folder("macos").string()}, "",
                    {{"TMPDIR", temporary.string()}, {"ZENTHORA_UPLOADER_HOST", ""}});
    EXPECT_EQ(unsupported_host.exit_code, 1);
    // With the host variable set to empty the output must equal that of the emulated host, byte
    // for byte, so a pack author gets the same findings on either machine.
    EXPECT_EQ(unsupported_host.standard_output, folder.standard_output);

    // A path that does not exist, a folder that is refused, options that do not go with --check,
    // and an unknown option. Exit code 2 and an empty standard output set these apart from 1,
    // which means the packs were checked and found wanting.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{(work_folder() / "no such pack.zip").string()},
          std::vector<std::string>{work_folder().string()}, std::vector<std::string>{"--plan"}, std::vector<std::string>{"--resume", "last"},
          std::vector<std::string>{"--unknown"}}) {
        const e2e::ProgramRun usage = check(arguments);
        EXPECT_EQ(usage.exit_code, 2) << arguments.front() << ": " << usage.standard_error;
        EXPECT_EQ(usage.standard_output, "") << arguments.front();
        EXPECT_TRUE(usage.standard_error.starts_with("main_app: ")) << usage.standard_error;
    }
    // The pack path is accepted only together with --check; by itself it is a usage error too.
    const e2e::ProgramRun path_without_check =
        run_program(program_folder() / "main_app", {broken.string()}, "", {{"TMPDIR", temporary.string()}});
    EXPECT_EQ(path_without_check.exit_code, 2) << path_without_check.standard_error;
}
