// CTest labels: plist (it reads or writes property lists, so it also runs against libplist 2.7)
// The pack check over packs made here, one per rule: each pack breaks one rule and nothing else,
// so a rule that fires too often (on a clean part of another case) fails as surely as one that
// never fires. Then the report's two forms and the exit status.
#include "engine/run/pack_check.h"
#include "engine/run/pack_check_report.h"

#include "support/test_support.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using engine::Finding;
using engine::PackCheck;
using engine::Rule;
using test_support::read_file;
using test_support::TemporaryFolder;

// One entry of a test archive. write_pack() adds the entries in vector order and goes by the last
// character of the name alone: "C/" becomes a folder entry and its bytes are left out, "C/aux.txt"
// becomes a file.
struct Member {
    std::string name; // ending in "/": a folder entry
    // Must stay alive and unchanged until zip_close(), because libzip is handed a pointer to them
    // and not a copy.
    std::string bytes;
};

// Returns void because a failing ASSERT_* leaves the function by a plain return. That ends the
// writing but not the calling test: the check still goes on with whatever lies at the path, and
// the recorded failure marks the test as failed.
void write_pack(const fs::path& path, const std::vector<Member>& members)
{
    int code = 0;
    // ZIP_TRUNCATE makes a file already at the path count as empty, so members of an earlier
    // archive cannot mix in.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (const Member& member : members) {
        zip_int64_t index = -1;
        if (member.name.ends_with('/')) {
            index = zip_dir_add(archive, member.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The last argument, 0, leaves the buffer's ownership here: libzip reads it later, in
            // zip_close(), and does not free it. After a successful zip_file_add() the source
            // object belongs to the archive, so it must not be released here.
            zip_source_t* source = zip_source_buffer(archive, member.bytes.data(), member.bytes.size(), 0);
            index = zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        }
        // Both add functions return the new index, or -1 on failure. Without ZIP_FL_OVERWRITE a
        // file name given twice is such a failure, so a case can hold "C/Notes.txt" and
        // "C/notes.txt" but not one name two times.
        ASSERT_GE(index, 0) << member.name << ": " << zip_strerror(archive);
    }
    // The archive is written here and not before, so trouble with the disk shows up in this
    // result.
    ASSERT_EQ(zip_close(archive), 0);
}

std::string profile_fixture(const std::string& name)
{
    return read_file(fs::path(ZT_FIXTURES_DIR) / "profiles" / name);
}

// A profile whose identifiers do not hold its UUID, as many profiles in the wild are written.
std::string profile_with_identifier(const std::string& identifier)
{
    // The identifier goes into the XML unescaped, so it must hold no "<" or "&". The first payload
    // gets it with ".payload" added: "com.example.dock" gives "com.example.dock.payload". The
    // profile-uuid-unused case relies on the fixed UUID being in neither of them.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>PayloadUUID</key><string>11111111-2222-4333-8444-555555555555</string>"
           "<key>PayloadIdentifier</key><string>" + identifier + "</string>"
           "<key>PayloadContent</key><array><dict><key>PayloadIdentifier</key><string>" + identifier +
           ".payload</string></dict></array></dict></plist>\n";
}

// These four constants belong together: the group's criterion names the field cf_a, and the
// dashboard's target is the query's id. Changing one of them alone makes the clean pack report
// smart-group-names-no-field or dashboard-names-no-query.
const std::string field_a = R"([{"field_name": "cf_a", "display_name": "A"}])";
const std::string group_on_a = R"({"name": "G", "criteria": [{"field": "cf_a", "value": "on"}]})";
const std::string query_7 = R"({"id": 7, "name": "Q"})";
// The target is the text "7" while the query's id is the number 7; the clean pack passes only if
// the check takes the two as equal.
const std::string dashboard_on_7 = R"({"panels": [{"targets": [{"target": "7"}]}]})";

// Every kind of member, each as the passes want it.
std::vector<Member> clean_pack()
{
    // A single smart group and a single top folder keep several-smart-groups and
    // several-top-folders silent, and the names use the letter case of the patterns, so both hosts
    // see the same kinds. A member added here has to satisfy every rule, or the clean test fails.
    return {
        {"C/", ""},
        {"C/Fields.customfields", field_a},
        {"C/SG_Group.json", group_on_a},
        {"C/Scripts.fileset/", ""},
        {"C/Scripts.fileset/run.sh", "#!/bin/sh\n"},
        {"C/Wi-Fi.mobileconfig", profile_fixture("identifier_ends_with_uuid.mobileconfig")},
        {"C/IQ_Query.json", query_7},
        {"C/DR_Board.json", dashboard_on_7},
    };
}

// Zips the members under the name "Pack.zip", which the first test expects back in
// PackCheck::pack. The scratch path lies beside the pack, in a TemporaryFolder that belongs to
// this call.
PackCheck checked(const std::vector<Member>& members)
{
    TemporaryFolder folder;
    const fs::path pack = folder.path() / "Pack.zip";
    write_pack(pack, members);
    return engine::check_pack(pack, folder.path() / "scratch");
}

// Keeps order and repeats, so comparing the result with a list of ids checks which rules fired,
// how often and in what order.
std::vector<std::string> rule_ids(const PackCheck& check)
{
    std::vector<std::string> ids;
    for (const Finding& finding : check.findings)
        ids.push_back(std::string(engine::rule_row(finding.rule).id));
    return ids;
}

// A pack and the single finding it must give. A rule may have several cases, as
// kind-differs-by-host has one for a smart group and one for a profile.
struct RuleCase {
    const char* rule;
    std::vector<Member> members;
    // Need not be an entry of the archive: several-smart-groups names the folder "C", and
    // collection-name names "-C". An empty value would mean a finding about the whole pack, which
    // no case here has.
    std::optional<std::string> member; // of the finding
    const char* said;                  // a part of its message
};

// The padding of 17 MiB lies above 16 MiB, half of the limit, and below the limit of 32 MiB, so
// the size draws this one finding and no refusal. The string is built once, but each call of
// rule_cases() copies it.
const std::string large_query = R"({"id": 7, "pad": ")" + std::string(17u * 1024 * 1024, 'x') + "\"}";

// Several inputs are near misses. "cf_a_suffix" contains cf_a yet is another name, so the group
// counts as naming no field. "aux.txt" is a device name on Windows in spite of its extension. "[1,
// 2]" is valid JSON of the wrong shape, while the custom-field text lacks its closing bracket.
std::vector<RuleCase> rule_cases()
{
    // A row's pack may break no second rule, since the test compares the whole list of ids. Its
    // message may not hold "Only a run on" either, so a finding that one host alone meets needs a
    // test of its own, like those further down.
    return {
        {"no-collection-folder", {{"../", ""}, {"C/IQ_Query.json", query_7}}, "../", "names no collection folder"},
        {"member-unreadable", {{"C/", ""}, {"C/SG_Group.json/", ""}, {"C/SG_Group.json/x", "{}"}}, "C/SG_Group.json",
         "is not a file"},
        {"custom-field-file", {{"C/Fields.customfields", "[{\"field_name\": 1}"}}, "C/Fields.customfields",
         "is not valid JSON"},
        {"smart-group-file", {{"C/SG_Group.json", "[1, 2]"}}, "C/SG_Group.json", "does not hold a smart group"},
        {"profile-file", {{"C/Broken.mobileconfig", "not a property list"}}, "C/Broken.mobileconfig",
         "is not a property list"},
        {"signed-profile", {{"C/Signed.mobileconfig", profile_fixture("signed_der_length.mobileconfig")}},
         "C/Signed.mobileconfig", "is a signed profile"},
        {"query-file", {{"C/IQ_Query.json", "[7]"}}, "C/IQ_Query.json", "is not an inventory query"},
        {"dashboard-file", {{"C/IQ_Query.json", query_7}, {"C/DR_Board.json", "\"board\""}}, "C/DR_Board.json",
         "is not a dashboard"},
        {"collection-name", {{"-C/Scripts.fileset", "x"}}, "-C", "would be read by the Zenthora Admin tool as an option"},
        {"macosx-first-member", {{"__MACOSX/C/._IQ_Query.json", "fork"}, {"C/IQ_Query.json", query_7}},
         "__MACOSX/C/._IQ_Query.json", "names the collection \"__MACOSX\""},
        {"several-top-folders", {{"C/IQ_Query.json", query_7}, {"D/IQ_Other.json", query_7}}, "D/IQ_Other.json",
         "no pass looks at it"},
        {"kind-differs-by-host", {{"C/", ""}, {"C/sg_lower.json", group_on_a}}, "C/sg_lower.json",
         "A run on macOS takes it for nothing it handles, a run on Windows for a smart group (\"SG*.json\"): macOS "
         "matches the patterns' letter case exactly"},
        {"kind-differs-by-host", {{"C/", ""}, {"C/Profile.MobileConfig", profile_fixture("identifier_ends_with_uuid.mobileconfig")}}, "C/Profile.MobileConfig",
         "a run on Windows for a profile"},
        {"several-smart-groups", {{"C/SG_One.json", group_on_a}, {"C/SG_Two.json", group_on_a}}, "C",
         "\"SG_One.json\", \"SG_Two.json\""},
        {"windows-renames-member", {{"C/IQ_Query.json", query_7}, {"C/Notes: read me.txt", "x"}},
         "C/Notes: read me.txt", "as \"C/Notes_ read me.txt\""},
        {"windows-renames-member", {{"C/IQ_Query.json", query_7}, {"C/aux.txt", "x"}}, "C/aux.txt",
         "a device's on Windows"},
        {"windows-renames-member", {{"C/IQ_Query.json", query_7}, {"C/Readme. ", "x"}}, "C/Readme. ",
         "drops dots and blanks"},
        {"field-name-repeated", {{"C/A.customfields", field_a}, {"C/B.customfields", field_a}}, "C/B.customfields",
         "is defined by \"A.customfields\" too"},
        {"smart-group-names-no-field",
         {{"C/A.customfields", field_a}, {"C/SG_Group.json", R"({"criteria": [{"field": "cf_a_suffix"}]})"}},
         "C/SG_Group.json", "names none of the pack's custom fields (\"cf_a\") as a JSON string of its own"},
        {"profile-uuid-unused", {{"C/Dock.mobileconfig", profile_with_identifier("com.example.dock")}},
         "C/Dock.mobileconfig", "Neither its PayloadIdentifier nor that of its first payload holds"},
        {"profile-uuid-unused", {{"C/Empty.mobileconfig", profile_fixture("empty_payload_uuid.mobileconfig")}},
         "C/Empty.mobileconfig", "Its PayloadUUID is empty"},
        {"dashboard-names-no-query", {{"C/IQ_Query.json", query_7}, {"C/DR_Board.json", R"({"panels": [{"targets": [{"target": "8"}]}]})"}},
         "C/DR_Board.json", "their \"id\": 7"},
        {"dashboard-names-no-query", {{"C/DR_Board.json", dashboard_on_7}}, "C/DR_Board.json",
         "a run ignores the dashboard"},
        {"near-size-limit", {{"C/IQ_Query.json", large_query}}, "C/IQ_Query.json", "more than half of the 32 MiB"},
    };
}

} // namespace

TEST(PackCheck, PackWithEveryKindOfMember_ChecksClean)
{
    const PackCheck check = checked(clean_pack());
    // The pack is given by its file name without the folder, the collection by its top folder
    // without the slash.
    EXPECT_EQ(check.pack, "Pack.zip");
    EXPECT_EQ(check.collection, "C");
    EXPECT_TRUE(check.findings.empty()) << testing::PrintToString(rule_ids(check));
}

TEST(PackCheck, PackBreakingOneRule_HasThatFindingAlone)
{
    for (const RuleCase& rule_case : rule_cases()) {
        // The rule alone would not tell which pack failed, since windows-renames-member has three
        // cases; the part of the message does.
        SCOPED_TRACE(std::string(rule_case.rule) + " " + rule_case.said);
        const PackCheck check = checked(rule_case.members);
        // Comparing with a list of one catches an extra finding as well as a missing one and makes
        // front() valid below. ASSERT_EQ leaves the whole test, so the cases after a failing one
        // are not run.
        ASSERT_EQ(rule_ids(check), std::vector<std::string>{rule_case.rule});
        const Finding& finding = check.findings.front();
        EXPECT_EQ(finding.member, rule_case.member);
        EXPECT_NE(finding.message.find(rule_case.said), std::string::npos) << finding.message;
        EXPECT_EQ(finding.message.find("Only a run on"), std::string::npos) << "a finding of both hosts: " << finding.message;
    }
}

TEST(PackCheck, EveryRule_HasACaseOfItsOwn)
{
    // Seeded because no row of rule_cases() yields it.
    std::set<std::string> covered{"pack-not-extracted"}; // its own tests below
    for (const RuleCase& rule_case : rule_cases())
        covered.insert(rule_case.rule);
    // A rule added to check_rules() without a case fails here by its id. The reverse slip, a case
    // with a misspelled id, fails in the test above, which compares with the ids of real findings.
    for (const engine::RuleRow& row : engine::check_rules())
        EXPECT_TRUE(covered.count(std::string(row.id))) << row.id;
}

TEST(PackCheck, RuleIds_AreUniqueAndErrorsComeFirst)
{
    std::set<std::string_view> ids;
    // Turns true at the first warning and stays so: error, warning passes, while error, warning,
    // error fails at the third row.
    bool warnings_begun = false;
    for (const engine::RuleRow& row : engine::check_rules()) {
        EXPECT_TRUE(ids.insert(row.id).second) << row.id;
        // Compares addresses, not contents: rule_row() must hand out the very row that
        // check_rules() walks over, so neither may return copies.
        EXPECT_EQ(&engine::rule_row(row.rule), &row) << row.id;
        if (row.severity == engine::Severity::warning)
            warnings_begun = true;
        else
            EXPECT_FALSE(warnings_begun) << row.id;
    }
}

TEST(PackCheck, FileThatIsNoArchive_IsAnErrorOfThePack)
{
    TemporaryFolder folder;
    const fs::path pack = folder.path() / "Pack.zip";
    // Begins with "PK" like a ZIP file, but the signature does not go on with "?", so a check of
    // the first two letters would not be enough.
    test_support::write_file(pack, "PK? not really");
    const PackCheck check = engine::check_pack(pack, folder.path() / "scratch");
    ASSERT_EQ(rule_ids(check), std::vector<std::string>{"pack-not-extracted"});
    EXPECT_FALSE(check.findings.front().member);
    EXPECT_FALSE(check.collection);
    EXPECT_NE(check.findings.front().message.find("is not a readable ZIP archive"), std::string::npos);
}

TEST(PackCheck, FifoInPlaceOfAPack_IsRefusedUnread)
{
    TemporaryFolder folder;
    const fs::path pack = folder.path() / "Pack.zip";
    // Opening a FIFO for reading normally blocks until the other end is opened, and nothing here
    // does that. A check that opened the pack before looking at its file type would hang this test
    // instead of failing it.
    test_support::make_odd_file(pack, test_support::OddFile::fifo);
    const PackCheck check = engine::check_pack(pack, folder.path() / "scratch");
    ASSERT_EQ(rule_ids(check), std::vector<std::string>{"pack-not-extracted"});
    EXPECT_NE(check.findings.front().message.find("not a pack file"), std::string::npos);
}

// Windows file names ignore letter case: the two members would be one file there only.
TEST(PackCheck, MembersThatAreOneFileOnWindows_AreAnErrorOnWindowsOnly)
{
    const PackCheck check = checked({{"C/IQ_Query.json", query_7}, {"C/Notes.txt", "a"}, {"C/notes.txt", "b"}});
    ASSERT_EQ(rule_ids(check), std::vector<std::string>{"pack-not-extracted"});
    const std::string& message = check.findings.front().message;
    EXPECT_NE(message.find("two members that would be extracted to the same file"), std::string::npos) << message;
    // The sentence is what limits the finding to one host; the rule's id is the same as for an
    // archive that no host can read.
    EXPECT_TRUE(message.ends_with(" Only a run on Windows meets this.")) << message;
}

// Only Windows finds two smart groups here; the name's letter case says why.
TEST(PackCheck, SmartGroupsOfWhichWindowsSeesTwo_SayWhichHost)
{
    // "SG*.json" matches one of these names on macOS and both on Windows, so the count of smart
    // groups is 1 there and 2 here.
    const PackCheck check = checked({{"C/SG_One.json", group_on_a}, {"C/sg_two.json", group_on_a}});
    ASSERT_EQ(rule_ids(check), (std::vector<std::string>{"several-smart-groups", "kind-differs-by-host"}));
    EXPECT_TRUE(check.findings.front().message.ends_with(" Only a run on Windows meets this.")) << check.findings.front().message;
}

// On Windows the backslash makes a folder: the member is the smart group there, a stray file at
// the top on macOS.
TEST(PackCheck, BackslashInAMemberName_IsNamedForBothHosts)
{
    // The archive holds one backslash. macOS sees a file called "C\SG_Group.json" beside the
    // folder C, Windows sees SG_Group.json inside it.
    const PackCheck check = checked({{"C/IQ_Query.json", query_7}, {"C\\SG_Group.json", group_on_a}});
    ASSERT_EQ(rule_ids(check),
              (std::vector<std::string>{"several-top-folders", "kind-differs-by-host", "windows-renames-member"}));
    EXPECT_NE(check.findings[1].message.find("for nothing it handles, a run on Windows for a smart group (\"SG*.json\"): "
                                             "only Windows takes a backslash"),
              std::string::npos) << check.findings[1].message;
    EXPECT_NE(check.findings[2].message.find("backslash"), std::string::npos) << check.findings[2].message;
}

TEST(PackCheck, ErrorsAndWarningsOfOnePack_ErrorsComeFirst)
{
    // The broken query is the last member, yet its finding must come first: severity decides the
    // order, not the place in the pack.
    const PackCheck check = checked({{"C/SG_One.json", group_on_a}, {"C/SG_Two.json", group_on_a}, {"C/IQ_Query.json", "[]"}});
    ASSERT_EQ(rule_ids(check), (std::vector<std::string>{"query-file", "several-smart-groups"}));
}

// A run takes the first smart group and the first dashboard its file system lists; whichever this
// machine lists first, the broken one is found, as another machine's run could take it.
TEST(PackCheck, BrokenSecondSmartGroupOrDashboard_IsFoundWhateverTheListingOrder)
{
    // The sound file is added first in both rounds and only the names change places, so the order
    // by name varies while the order in the archive stays.
    for (const bool broken_named_first : {true, false}) {
        SCOPED_TRACE(broken_named_first ? "broken first by name" : "broken last by name");
        const std::string broken = broken_named_first ? "C/SG_A.json" : "C/SG_Z.json";
        const std::string sound = broken_named_first ? "C/SG_Z.json" : "C/SG_A.json";
        const PackCheck groups = checked({{sound, group_on_a}, {broken, "[]"}});
        ASSERT_EQ(rule_ids(groups), (std::vector<std::string>{"smart-group-file", "several-smart-groups"}));
        EXPECT_EQ(groups.findings.front().member, broken);

        const std::string broken_board = broken_named_first ? "C/DR_A.json" : "C/DR_Z.json";
        const std::string sound_board = broken_named_first ? "C/DR_Z.json" : "C/DR_A.json";
        const PackCheck boards =
            checked({{"C/IQ_Query.json", query_7}, {sound_board, dashboard_on_7}, {broken_board, "[]"}});
        // Two dashboards bring no warning about their number, unlike the two smart groups above,
        // so one id is expected.
        ASSERT_EQ(rule_ids(boards), std::vector<std::string>{"dashboard-file"});
        EXPECT_EQ(boards.findings.front().member, broken_board);
    }
}

TEST(PackCheckReport, Line_NamesPackMemberSeverityAndRule_TextFromThePackMadeVisible)
{
    // The name holds a real escape character and the member a real newline. Printed raw, the first
    // could clear a terminal and the second would split one finding over two lines.
    const PackCheck pack{"Pack\x1b[2J.zip", "C", {}};
    const Finding finding{Rule::several_top_folders, "D\nCOMPLETED/x", "The member lies outside \"D\nCOMPLETED\"."};
    EXPECT_EQ(engine::finding_line(pack, finding),
              "Pack\\x1b[2J.zip: D\\nCOMPLETED/x: warning several-top-folders: The member lies outside "
              "\"D\\nCOMPLETED\".");
    // Without a member the line leaves that part out together with its colon. Finding has no
    // severity field; the word comes from the rule.
    const Finding whole_pack{Rule::pack_not_extracted, std::nullopt, "The pack is an empty archive."};
    EXPECT_EQ(engine::finding_line(pack, whole_pack),
              "Pack\\x1b[2J.zip: error pack-not-extracted: The pack is an empty archive.");
}

TEST(PackCheckReport, CountsAndStatus_StrictCountsWarningsAsErrors)
{
    const Finding warning{Rule::several_smart_groups, "C", "w"};
    const Finding error{Rule::query_file, "C/IQ_Q.json", "e"};
    const std::vector<PackCheck> clean{{"A.zip", "A", {}}};
    const std::vector<PackCheck> warned{{"A.zip", "A", {}}, {"B.zip", "B", {warning}}};
    const std::vector<PackCheck> failed{{"B.zip", "B", {warning, error, warning}}};

    EXPECT_EQ(engine::counts_line(clean, false), "Checked 1 pack: 0 errors, 0 warnings.");
    EXPECT_EQ(engine::counts_line(warned, false), "Checked 2 packs: 0 errors, 1 warning.");
    // Strict adds the remark and changes the status below, but the warnings are still counted as
    // warnings.
    EXPECT_EQ(engine::counts_line(warned, true),
              "Checked 2 packs: 0 errors, 1 warning (warnings count as errors with --strict).");
    EXPECT_EQ(engine::counts_line(failed, false), "Checked 1 pack: 1 error, 2 warnings.");

    EXPECT_EQ(engine::pack_check_status(clean, true), 0);
    EXPECT_EQ(engine::pack_check_status(warned, false), 0);
    EXPECT_EQ(engine::pack_check_status(warned, true), 1);
    EXPECT_EQ(engine::pack_check_status(failed, false), 1);
    EXPECT_EQ(engine::pack_check_status({}, true), 0);
}

TEST(PackCheckReport, Json_HasExactlyTheMembersOfItsShape)
{
    // The second pack lists its warning before its error, unlike what check_pack() returns, so the
    // comparison at the end also shows that the JSON keeps the order given.
    const std::vector<PackCheck> packs{
        {"A.zip", std::nullopt, {{Rule::pack_not_extracted, std::nullopt, "The pack is an empty archive."}}},
        {"B\x07.zip", "B", {{Rule::several_smart_groups, "B", "two"}, {Rule::query_file, "B/IQ_x.json", "bad"}}},
    };
    const Json report = engine::pack_check_json(packs);
    ASSERT_TRUE(report.is_object());
    ASSERT_EQ(report.size(), 1u);
    ASSERT_TRUE(report["packs"].is_array());
    ASSERT_EQ(report["packs"].size(), 2u);
    for (const Json& pack : report["packs"]) {
        // The size together with the three keys read below rules out an extra member; whoever adds
        // one to the JSON must change this count.
        ASSERT_EQ(pack.size(), 3u) << pack.dump();
        EXPECT_TRUE(pack["pack"].is_string());
        EXPECT_TRUE(pack["collection"].is_string() || pack["collection"].is_null());
        ASSERT_TRUE(pack["findings"].is_array());
        for (const Json& finding : pack["findings"]) {
            ASSERT_EQ(finding.size(), 4u) << finding.dump();
            EXPECT_TRUE(finding["severity"] == "error" || finding["severity"] == "warning");
            EXPECT_TRUE(finding["rule"].is_string());
            EXPECT_TRUE(finding["member"].is_string() || finding["member"].is_null());
            EXPECT_TRUE(finding["message"].is_string());
        }
    }
    // A missing collection or member is written as null and not left out, so the counts of 3 and 4
    // hold here too.
    EXPECT_EQ(report["packs"][0]["collection"], nullptr);
    EXPECT_EQ(report["packs"][0]["findings"][0]["member"], nullptr);
    EXPECT_EQ(report["packs"][1]["pack"], "B\x07.zip"); // JSON escapes it in the text form
    EXPECT_EQ(report["packs"][1]["findings"][1],
              (Json{{"severity", "error"}, {"rule", "query-file"}, {"member", "B/IQ_x.json"}, {"message", "bad"}}));
    EXPECT_NE(report.dump().find("B\\u0007.zip"), std::string::npos);
}
