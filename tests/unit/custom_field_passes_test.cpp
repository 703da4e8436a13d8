// The custom-field, smart-group rewrite and smart-group creation passes against a stand-in server.
#include "engine/passes/custom_fields.h"

#include "engine/base/run_error.h"
#include "engine/base/workspace.h"
#include "engine/passes/run_state.h"
#include "engine/record/run_summary.h"
#include "support/pass_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using test_support::FakeAnswer;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Drives the custom-field pass, the smart-group rewrite and the smart-group creation against
// scripted server answers. The first pass reads each collection's field files, picks free names
// and adds the fields to `run.custom_field_list`; the second rewrites the group file with the
// renamings and saves the whole list for each collection; the third posts the group. They share
// the `RunState`, whose per-collection records carry the renamings forward, so their order
// matters. The tests compare log lines, traces, request bodies, files on disk and the run's
// record. The last ones check plan lines and pack files without a server.
constexpr std::string_view cf_path = "api/inv/api/v1/custom_field/";
constexpr std::string_view sg_path = "api/devices/v1/smart-groups";

// Text of a field file with a single field. The extra "type" entry is there so that tests can see
// whether keys other than the two names survive the way into the list.
std::string field_file(const std::string& field_name, const std::string& display_name)
{
    return Json::array({{{"field_name", field_name}, {"display_name", display_name}, {"type", "text"}}}).dump(2);
}

// An entry as the server's list holds it, without the "type" of `field_file`, so the two are easy
// to tell apart in a saved list.
Json field(const std::string& field_name, const std::string& display_name)
{
    return {{"field_name", field_name}, {"display_name", display_name}};
}

// Gives the tests a server that accepts everything unless a test replaces `rest.answer`. Tests
// that loop over a table call `start_case` so that nothing gathered in one row reaches the next.
class CustomFieldPasses : public test_support::PassTest {
protected:
    CustomFieldPasses()
    {
        // The function keeps a pointer to the fixture, since the count it raises has to last from
        // one request to the next.
        rest.answer = [this](std::string_view path, const Json& body) {
            if (path == sg_path) {
                // Raised before the id is made, so the first group gets 41 and not 40; the
                // expected log lines rely on that.
                ++smart_groups_created;
                // Sends the posted name back, because the pass logs the name from the answer and
                // not the one in the file.
                return FakeAnswer{201, Json{{"id", 40 + smart_groups_created}, {"name", body.value("name", "")}}};
            }
            // Reached by the saves of the custom-field list, for which an empty object with a
            // success status is enough.
            return FakeAnswer{200, Json::object()};
        };
    }

    // The order is fixed: the rewrite needs the renamings found by the first pass, and the
    // creation posts the group file as the rewrite left it.
    void run_three_passes()
    {
        engine::custom_field_pass(run);
        engine::smart_group_rewrite_pass(run);
        engine::smart_group_creation_pass(run);
    }

    // A table's case starts afresh: its packs in folder, a new run on a server holding server_list.
    void start_case(const test_support::TemporaryFolder& folder, const Json& server_list)
    {
        // The workspace is shared by the whole program, so the folder passed in has to stay alive
        // until the case has finished with its packs.
        engine::workspace().extracted = folder.path();
        // Drops the records, field list and run record of the previous case in one step. The two
        // assignments below have to come after it, or they would be wiped as well.
        run = engine::RunState();
        // A new state does not know the fixture's log, so it has to be connected again before a
        // pass writes a line.
        run.log_view = &log;
        run.custom_field_list = server_list;
        // Without this, requests from earlier rows would be counted among those of the present
        // one.
        rest.requests.clear();
    }

    // Not set back by `start_case`, so ids go on rising within one test.
    int smart_groups_created = 0;
};

TEST_F(CustomFieldPasses, FreeNames_TakenOnServerOrEarlierInRun)
{
    struct Case {
        const char* name;
        Json server_list;
        std::vector<std::string> packs_defining_n; // collection names, each with a file for N
        // Internal and display name per added field, in the order of the packs. Each pack here
        // adds exactly one field, so the same index also finds the collection's record.
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // In the row with two packs the server has no N at all. The first pack takes N and puts it
    // into the list, so the second finds it taken there and gets N_1 with "D 1".
    const Case cases[] = {
        {"server has N", Json::array({field("N", "D")}), {"A"}, {{"N_1", "D 1"}}},
        {"server has N and N_1", Json::array({field("N", "D"), field("N_1", "D 1")}), {"A"}, {{"N_2", "D 2"}}},
        {"two packs on a server without N", Json::array(), {"A", "B"}, {{"N", "D"}, {"N_1", "D 1"}}},
        {"display name never compared", Json::array({field("X", "D"), field("Y", "D 1")}), {"A"}, {{"N", "D"}}},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // Made anew for each row, so that a pack folder left by an earlier row cannot be read
        // again.
        const test_support::TemporaryFolder case_folder;
        start_case(case_folder, test_case.server_list);
        for (const auto& collection : test_case.packs_defining_n)
            test_support::write_file(add_collection(collection) / "fields.customfields", field_file("N", "D"));

        engine::custom_field_pass(run);

        // New fields are appended, so the list has to grow by exactly the expected number; the
        // indexing below would otherwise run past its end.
        ASSERT_EQ(run.custom_field_list.size(), test_case.server_list.size() + test_case.expected.size());
        for (std::size_t i = 0; i < test_case.expected.size(); ++i) {
            // Skips the server's own entries: with two on the server, the first added field is at
            // index 2.
            const Json& added = run.custom_field_list[test_case.server_list.size() + i];
            EXPECT_EQ(added["field_name"], test_case.expected[i].first);
            EXPECT_EQ(added["display_name"], test_case.expected[i].second);
            // Shows that the field is taken over whole from the file and not rebuilt from its two
            // names.
            EXPECT_EQ(added["type"], "text");
            // The old and new names are kept side by side, because the later rewrite replaces one
            // by the other in the group file.
            EXPECT_THAT(run.records[i].cf_name, ElementsAre("N"));
            EXPECT_THAT(run.records[i].new_cf_name, ElementsAre(test_case.expected[i].first));
        }
    }
}

TEST_F(CustomFieldPasses, CustomFieldPass_LogsTracesAndSendsNothing)
{
    run.custom_field_list = Json::array({field("Asset", "Asset tag")});
    const fs::path pack = add_collection("Inventory");
    // A collection without field files; it must not add a heading or a line to the log, and its
    // record stays empty.
    add_collection("Empty");
    const std::string file_text = field_file("Asset", "Asset tag");
    test_support::write_file(pack / "asset.customfields", file_text);

    // Started after the set-up, so that the text holds what the pass prints and nothing else.
    test_support::CapturedStdout traces;
    engine::custom_field_pass(run);

    EXPECT_THAT(log.lines, ElementsAre("\nCustom Fields", "    asset.customfields",
                                       "    Created new Custom Field: \"Asset_1\""));
    // Two checks for one field: "Asset" is on the server and taken, "Asset_1" is the first free
    // one.
    EXPECT_EQ(traces.text(), "Custom Field file: " + (pack / "asset.customfields").string() +
                                 "\nCheck name conflict: \"Asset\"\nCheck name conflict: \"Asset_1\"\n");
    // This pass changes the list in memory only; the save belongs to the rewrite pass.
    EXPECT_TRUE(rest.requests.empty());
    // The new name lives in the list and the record. The pack's own file keeps the old one.
    EXPECT_EQ(test_support::read_file(pack / "asset.customfields"), file_text);
    EXPECT_TRUE(run.records[1].cf_name.empty());
}

// Only the first field of a file is renamed; a further one keeps its name and goes into the list
// once: one the list holds already (the server's, or added earlier in the run) serves, since a
// second copy makes the server refuse the whole list. The summary counts what the list gained.
TEST_F(CustomFieldPasses, FurtherFieldsOfAFile_AddedOnceToTheListAndCounted)
{
    struct Entry {
        std::string field_name;
        std::string new_field_name;
        // True where the field was in the list already and was not added again, so the name stays
        // the same and the field is not counted as created.
        bool existing;
    };
    // Follows one set of packs through the pass and the save: the list's names in order, the
    // record's entries per collection and the number reported as created.
    struct Case {
        const char* name;
        Json server_list;
        std::vector<std::pair<std::string, Json>> packs; // collection, its one custom-field file
        std::vector<std::string> list_names;             // the list's field_name values, every file read
        std::vector<std::vector<Entry>> entries;         // the record's custom_fields, per collection
        std::size_t created;                             // the summary's count
    };
    // Has no internal name, so nothing can be compared with the list; the last row expects it to
    // be passed on without a record entry.
    const Json unnamed = {{"display_name", "No name"}};
    // Take the row where the free name passes over a further field. The server has cf_a, and the
    // file holds cf_a and cf_a_1. cf_a is taken, and cf_a_1 is needed by the file's own second
    // field, so the first becomes cf_a_2 and the second keeps its name. The list ends as cf_a,
    // cf_a_2, cf_a_1, and two fields count as created. Giving cf_a_1 to the first field would have
    // put two different fields under one name.
    const Case cases[] = {
        {"second upload: the server holds all three",
         Json::array({field("cf_a", "A"), field("cf_b", "B"), field("cf_c", "C")}),
         {{"Pack", Json::array({field("cf_a", "A"), field("cf_b", "B"), field("cf_c", "C")})}},
         {"cf_a", "cf_b", "cf_c", "cf_a_1"},
         {{{"cf_a", "cf_a_1", false}, {"cf_b", "cf_b", true}, {"cf_c", "cf_c", true}}},
         1},
        {"a further field new to the server", Json::array({field("cf_a", "A")}),
         {{"Pack", Json::array({field("cf_a", "A"), field("cf_b", "B")})}},
         {"cf_a", "cf_a_1", "cf_b"},
         {{{"cf_a", "cf_a_1", false}, {"cf_b", "cf_b", false}}},
         2},
        {"one further field in two packs of the run", Json::array(),
         {{"First", Json::array({field("cf_a", "A"), field("cf_shared", "S")})},
          {"Second", Json::array({field("cf_b", "B"), field("cf_shared", "S")})}},
         {"cf_a", "cf_shared", "cf_b"},
         {{{"cf_a", "cf_a", false}, {"cf_shared", "cf_shared", false}},
          {{"cf_b", "cf_b", false}, {"cf_shared", "cf_shared", true}}},
         3},
        {"a further field named like an earlier pack's first", Json::array(),
         {{"First", Json::array({field("cf_x", "X")})}, {"Second", Json::array({field("cf_b", "B"), field("cf_x", "X")})}},
         {"cf_x", "cf_b"},
         {{{"cf_x", "cf_x", false}}, {{"cf_b", "cf_b", false}, {"cf_x", "cf_x", true}}},
         2},
        {"the first field's free name passes over a further field's own name",
         Json::array({field("cf_a", "A")}),
         {{"Pack", Json::array({field("cf_a", "A"), field("cf_a_1", "A one")})}},
         {"cf_a", "cf_a_2", "cf_a_1"},
         {{{"cf_a", "cf_a_2", false}, {"cf_a_1", "cf_a_1", false}}},
         2},
        {"a further field without a name goes in unchanged and uncounted", Json::array(),
         {{"Pack", Json::array({field("cf_a", "A"), unnamed, 7})}},
         {"cf_a", "", ""},
         {{{"cf_a", "cf_a", false}}},
         1},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        const test_support::TemporaryFolder case_folder;
        start_case(case_folder, test_case.server_list);
        for (const auto& [collection, file] : test_case.packs)
            test_support::write_file(add_collection(collection) / "fields.customfields", file.dump());

        engine::custom_field_pass(run);

        std::vector<std::string> names;
        std::set<std::string> distinct;
        for (const Json& listed : run.custom_field_list) {
            // The last row puts the number 7 into the list, and asking a number for a key would
            // throw, so anything that is no object counts as nameless.
            const std::string name = listed.is_object() ? listed.value("field_name", "") : "";
            names.push_back(name);
            // `insert` reports false for a name seen before. Nameless entries are left out of the
            // check, as two of them may stand in the list.
            EXPECT_TRUE(name.empty() || distinct.insert(name).second) << name << " is in the list twice";
        }
        EXPECT_EQ(names, test_case.list_names);
        // Has to hold before the loop, which uses the same index for the expected entries and for
        // the run's records.
        ASSERT_EQ(run.records.size(), test_case.entries.size());
        for (std::size_t collection = 0; collection < test_case.entries.size(); ++collection) {
            const Json entries = run.record.json()["collections"][collection]["custom_fields"];
            ASSERT_EQ(entries.size(), test_case.entries[collection].size()) << entries.dump();
            for (std::size_t at = 0; at < entries.size(); ++at) {
                const Entry& expected = test_case.entries[collection][at];
                EXPECT_EQ(entries[at]["field_name"], expected.field_name);
                EXPECT_EQ(entries[at]["new_field_name"], expected.new_field_name);
                // The key may be missing from an entry; that reads as false, meaning the field was
                // added by this run.
                EXPECT_EQ(entries[at].value("existing", false), expected.existing) << entries[at].dump();
            }
            // The smart group's pairs stay one per file: the first field's renaming.
            EXPECT_EQ(run.records[collection].cf_name.size(), 1u);
        }
        // Entries noted by the first pass are plans until a save has been answered, so the count
        // is still zero here.
        EXPECT_EQ(engine::created_counts(run.record)[engine::Created::custom_fields], 0u)
            << "nothing is created before the list is saved";

        engine::smart_group_rewrite_pass(run);

        const auto saves = rest.bodies_sent_to(cf_path);
        // One save per collection, although the list is the same each time.
        ASSERT_EQ(saves.size(), test_case.packs.size());
        // Compared with the length of the whole list, which includes the nameless entries that the
        // count of created fields leaves out.
        EXPECT_EQ(saves[0].size(), test_case.list_names.size());
        // The same count as above, now after the save was answered. In the row for the second
        // upload the list has four names, three of them the server's, so one is created.
        EXPECT_EQ(engine::created_counts(run.record)[engine::Created::custom_fields], test_case.created);
    }
}

TEST_F(CustomFieldPasses, FurtherFieldOnTheServer_LoggedAsUsedAndItsReferencesLeftAlone)
{
    // Both fields are on the server, so the two rules can be seen side by side: the first of the
    // file is renamed, the further one is reused.
    run.custom_field_list = Json::array({field("cf_state", "State"), field("cf_checked_at", "Checked")});
    const fs::path pack = add_collection("Pack");
    test_support::write_file(pack / "state.customfields",
                             Json::array({field("cf_state", "State"), field("cf_checked_at", "Checked")}).dump());
    // Refers to both fields, since the test is about which of the two references moves.
    test_support::write_file(pack / "SG_pack.json", R"({"name": "G", "fields": ["cf_state", "cf_checked_at"]})");

    test_support::CapturedStdout traces;
    run_three_passes();

    // Looks for the two lines among others, because the passes also log headings, the file names
    // and the group.
    EXPECT_THAT(log.lines, testing::IsSupersetOf({"    Created new Custom Field: \"cf_state_1\"",
                                                  "    Custom Field \"cf_checked_at\" exists already: it is used as it is"}));
    // The further field goes through the same check as the first, but finding it taken leads to
    // reuse and not to a suffix.
    EXPECT_THAT(traces.text(), HasSubstr("Check name conflict: \"cf_checked_at\"\n"));
    // cf_state follows its renaming to cf_state_1. cf_checked_at kept its name, so its reference
    // has to stay.
    EXPECT_THAT(rest.bodies_sent_to(sg_path),
                ElementsAre(Json::parse(R"({"name": "G", "fields": ["cf_state_1", "cf_checked_at"]})")));
}

// The stopped run saved the list: its fields are taken over. A further field that was on the
// server already is not named among those it created, and the smart group still follows only
// the first field's renaming.
TEST_F(CustomFieldPasses, ResumedAfterTheSave_FurtherFieldsTakenOverTheExistingOneNotNamedCreated)
{
    // The record of the earlier run is written by hand, step by step, and ends after the save was
    // answered and before the smart group was sent.
    engine::RunRecord stopped;
    stopped.set_start("macos", "2026-12-15T11:41:30+01:00");
    stopped.set_server("zt.example");
    stopped.add_pack("Pack.zip", 1, std::string(64, '0'));
    stopped.add_collection("Pack", "Pack.zip");
    const std::string file = "fields.customfields";
    // The three notes stand for the three fields of one file: cf_a was renamed, cf_b was new under
    // its own name, and cf_c was on the server before the run.
    stopped.note(0, engine::Created::custom_fields,
                 {{"file", file}, {"field_name", "cf_a"}, {"new_field_name", "cf_a_1"}, {"new_display_name", "A 1"}});
    stopped.note(0, engine::Created::custom_fields,
                 {{"file", file}, {"field_name", "cf_b"}, {"new_field_name", "cf_b"}, {"new_display_name", "B"}});
    stopped.note(0, engine::Created::custom_fields,
                 {{"file", file}, {"field_name", "cf_c"}, {"new_field_name", "cf_c"}, {"existing", true}});
    // Four names: the server's cf_a and cf_c, then cf_a_1 and cf_b, which the stopped run added.
    stopped.saved_field_names({"cf_a", "cf_c", "cf_a_1", "cf_b"});
    stopped.sent(0, engine::Created::custom_field_saves, {{"field_count", 4}});
    // The answer is what makes the save count as done; a save that was sent but not answered would
    // leave open whether the fields exist.
    stopped.answered(0, engine::Created::custom_field_saves);
    stopped.end_stopped("the smart-group creation", "Pack", "No answer.");
    test_support::TemporaryFolder logs;
    const fs::path record_file = logs.path() / "2026-12-15_11-41-30.json";
    // Goes through a real file, since `ResumedRun::read` takes a path and not a record in memory.
    test_support::write_file(record_file, stopped.text());

    // The server's list as it stands after the earlier save, so it contains the two fields that
    // run created.
    const Json server = Json::array({field("cf_a", "A"), field("cf_c", "C"), field("cf_a_1", "A 1"), field("cf_b", "B")});
    run.resumed = engine::ResumedRun::read(record_file);
    // The first argument is the answer to the smart-group query, with no groups in it; the second
    // is the field list, the same one the run starts from.
    run.resumed->set_server_lists(Json{{"results", Json::array()}}, server);
    run.custom_field_list = server;
    const fs::path pack = add_collection("Pack");
    // The same three fields as in the record. Read without the earlier record, cf_a would find
    // cf_a_1 taken as well and become cf_a_2.
    test_support::write_file(pack / file, Json::array({field("cf_a", "A"), field("cf_b", "B"), field("cf_c", "C")}).dump());
    test_support::write_file(pack / "SG_pack.json", R"({"name": "G", "fields": ["cf_a", "cf_b", "cf_c"]})");

    engine::custom_field_pass(run);
    engine::smart_group_rewrite_pass(run);

    // The two lines are read by index below, so a shorter log has to end the test here.
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "\nCustom Fields");
    EXPECT_THAT(log.lines[1], HasSubstr("custom field \"cf_a_1\", custom field \"cf_b\", the custom-field list saved"));
    // cf_c was on the server before either run, so calling it created would be wrong.
    EXPECT_THAT(log.lines[1], testing::Not(HasSubstr("cf_c")));
    // The renaming comes from the earlier record. The rewrite still has to be done in this run,
    // because the pack file starts out with the old name again.
    EXPECT_EQ(test_support::read_file(pack / "SG_pack.json"), R"({"name": "G", "fields": ["cf_a_1", "cf_b", "cf_c"]})");
    EXPECT_TRUE(rest.bodies_sent_to(cf_path).empty()) << "the save is taken over, not sent again";
    // Counts what this run created. Fields taken over belong to the earlier one.
    EXPECT_EQ(engine::created_counts(run.record)[engine::Created::custom_fields], 0u);
}

// The list is the run's whole list whichever collection's save it was: a refusal names where
// the field the answer names came from, not the collection whose save went first.
TEST_F(CustomFieldPasses, CustomFieldSaveRefused_StopNamesWhereTheRefusedFieldCameFrom)
{
    struct Case {
        const char* name;
        bool packs_add_fields;
        FakeAnswer answer;
        // Compared with the end of the message, after the part that quotes the answer.
        std::string origin; // what follows the server's answer in the stop line
        // Has a default so that the one row that needs it can name it last and the others can
        // leave it out.
        bool server_field_twice = false;
    };
    const std::string whole = "Every collection saves the run's whole custom-field list; ";
    // A field is recognised when the answer has it in quotes, double or single, or uses it as a
    // key. In "invalid list cf_b" the name stands bare, so it is not taken as a reference, and the
    // message falls back to naming the collections that added fields.
    const Case cases[] = {
        {"the answer quotes a later collection's field", true,
         FakeAnswer{400, Json{{"detail", "The field name \"cf_b\" appears more than once."}}},
         whole + "the field \"cf_b\" that the answer names comes from collection Second (b.customfields).  Correct "
                 "that file, or leave its pack out, and upload again."},
        {"the answer keys its error by a server's field", true,
         FakeAnswer{422, Json{{"cf_server", Json::array({"is not valid"})}}},
         whole + "the field \"cf_server\" that the answer names is one of the server's own."},
        {"the answer names no field", true, FakeAnswer{400, Json{{"detail", "invalid list cf_b"}}},
         whole + "the fields this run added to it come from the collections First, Second."},
        {"nothing added by the run", false, FakeAnswer{409, Json{{"detail", "conflict"}}},
         whole + "it holds only the server's own fields."},
        {"a server's field named twice in its own list", true,
         FakeAnswer{400, Json{{"detail", "'cf_server' is a duplicate"}}},
         whole + "the field \"cf_server\" that the answer names is in the list 2 times, from the server's own fields.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::TemporaryFolder case_folder;
        start_case(case_folder, Json::array({field("cf_server", "Server")}));
        // Puts the server's own field into the list a second time, so that the duplicate cannot be
        // blamed on a pack.
        if (c.server_field_twice)
            run.custom_field_list.push_back(field("cf_server", "Server"));
        const fs::path first = add_collection("First");
        const fs::path second = add_collection("Second");
        // Without field files the list stays as the server gave it, which is the case where no
        // collection can be named as a source.
        if (c.packs_add_fields) {
            test_support::write_file(first / "a.customfields", field_file("cf_a", "A"));
            test_support::write_file(second / "b.customfields", field_file("cf_b", "B"));
        }
        // Holds a reference to the row, which is alive for as long as the passes of this round
        // run.
        rest.answer = [&c](std::string_view, const Json&) { return c.answer; };

        try {
            run_three_passes();
            // Records the failure without leaving the test, so the remaining rows are still tried.
            ADD_FAILURE() << "no RunError";
        } catch (const engine::RunError& error) {
            const std::string text = error.what();
            // The message opens with First because its save was the first to be sent, even where
            // the refused field came from Second. That is why the end of the message has to name
            // the source separately.
            EXPECT_THAT(text, testing::StartsWith("Collection First: saving the custom-field list failed: The server "
                                                  "answered POST https://zt.example:443/api/inv/api/v1/custom_field/ "
                                                  "with status " + std::to_string(c.answer.status)));
            EXPECT_THAT(text, testing::EndsWith(".  " + c.origin));
        }
    }
}

TEST_F(CustomFieldPasses, SmartGroup_QuotedReferencesRewrittenAndPosted)
{
    // The server holds N, which forces the rename that the rest of the test follows.
    run.custom_field_list = Json::array({field("N", "D")});
    const fs::path pack = add_collection("Pack");
    test_support::write_file(pack / "n.customfields", field_file("N", "D"));
    // N appears three times, but only the value of "field" is N and nothing else. The group's name
    // and the note contain it within longer text and have to stay.
    const std::string group = R"({"name": "Has N", "rules": [{"field": "N", "note": "N is free text"}]})";
    test_support::write_file(pack / "SG_pack.json", group);

    run_three_passes();

    const std::string rewritten = R"({"name": "Has N", "rules": [{"field": "N_1", "note": "N is free text"}]})";
    // The rewritten text is stored in the pack folder, which is where the creation pass reads it
    // from.
    EXPECT_EQ(test_support::read_file(pack / "SG_pack.json"), rewritten);
    // Compared as parsed JSON, so spacing does not matter here; the file comparison above covers
    // the exact text.
    EXPECT_THAT(rest.bodies_sent_to(sg_path), ElementsAre(Json::parse(rewritten)));
    // The heading for smart groups is expected twice, once from the rewrite and once from the
    // creation. The id is 41, the first the fixture hands out.
    EXPECT_THAT(log.lines, ElementsAre("\nCustom Fields", "    n.customfields", "    Created new Custom Field: \"N_1\"",
                                       "\nSmart Group:", "    \"SG_pack.json\"", "\nSmart Group:",
                                       "    Created Smart Group \"Has N\" with ID: 41"));
}

// A pack's field name and the server's smart-group name are shown, escaped and cut, never
// obeyed; the record keeps both as they were.
TEST_F(CustomFieldPasses, NamesFromPackAndAnswer_ShownEscapedAndCutRecordedWhole)
{
    // Holds terminal control sequences and a line break followed by "COMPLETED.". Written out
    // unescaped, it could clear the screen or look like a line of the log itself.
    const std::string hostile_group = "\x1b[2J\x1b]0;title\x07\nCOMPLETED.";
    // Replaces the fixture's answer, which would echo the name from the file. Here the server has
    // to return a different one.
    rest.answer = [&](std::string_view path, const Json&) {
        return path == sg_path ? FakeAnswer{201, Json{{"id", 41}, {"name", hostile_group}}}
                               : FakeAnswer{200, Json::object()};
    };
    // 305 characters: F, the escape character, "[2J" and 300 times n. The log keeps the first 200,
    // which leaves 195 of the n and gives "105 more characters". The escape counts as one
    // character of the 200 although it is shown as four.
    const std::string long_field = "F\x1b[2J" + std::string(300, 'n');
    const fs::path pack = add_collection("Pack");
    test_support::write_file(pack / "n.customfields", field_file(long_field, "D"));
    // The file calls the group "G", so the name found in the log can only come from the answer.
    test_support::write_file(pack / "SG_pack.json", R"({"name": "G"})");

    run_three_passes();

    EXPECT_THAT(log.lines,
                ElementsAre("\nCustom Fields", "    n.customfields",
                            "    Created new Custom Field: \"F\\x1b[2J" + std::string(195, 'n') +
                                "...(105 more characters)\"",
                            "\nSmart Group:", "    \"SG_pack.json\"", "\nSmart Group:",
                            "    Created Smart Group \"\\x1b[2J\\x1b]0;title\\x07\\nCOMPLETED.\" with ID: 41"));
    // The record is read back by programs, so cutting or escaping a name there would lose the real
    // one.
    const Json collection = run.record.json()["collections"][0];
    EXPECT_EQ(collection["custom_fields"][0]["new_field_name"], long_field) << collection["custom_fields"];
    EXPECT_EQ(collection["smart_groups"][0]["name"], hostile_group) << collection["smart_groups"];
}

// A plan goes through the same passes: the save and the group are planned, the group's file is
// left as the pack gave it, and nothing is sent or traced.
TEST_F(CustomFieldPasses, Plan_SmartGroupFileLeftAlone_SaveAndGroupPlanned_NothingSentOrTraced)
{
    run.custom_field_list = Json::array({field("N", "D")});
    const fs::path pack = add_collection("Pack");
    run.record.add_collection("Pack", "Pack.zip");
    test_support::write_file(pack / "n.customfields", field_file("N", "D"));
    const std::string group = R"({"name": "Has N", "rules": [{"field": "N"}]})";
    test_support::write_file(pack / "SG_pack.json", group);
    // Runs before planning is switched on, so the names are settled in the normal way and the two
    // passes below have a renaming to deal with.
    engine::custom_field_pass(run);
    run.planning = true;
    // Begins after the first pass, whose own traces would otherwise make the text non-empty.
    const test_support::CapturedStdout traces;

    engine::smart_group_rewrite_pass(run);
    engine::smart_group_creation_pass(run);

    // N became N_1, so a normal run would have rewritten this file; the plan has to leave it as it
    // was.
    EXPECT_EQ(test_support::read_file(pack / "SG_pack.json"), group);
    EXPECT_TRUE(rest.requests.empty());
    EXPECT_EQ(traces.text(), "");
    const Json& collection = run.record.json()["collections"][0];
    // Two fields, the server's N and the added N_1. The entry exists although nothing went out,
    // and "sent" and "answered" say so.
    EXPECT_EQ(collection["custom_field_saves"],
              (Json::array({{{"field_count", 2}, {"sent", false}, {"answered", false}}})));
    // The id reads "new" because no server has given a number yet.
    EXPECT_EQ(collection["smart_groups"], (Json::array({{{"file", "SG_pack.json"}, {"name", "Has N"}, {"id", "new"},
                                                         {"sent", false}, {"answered", false}}})));
}

// Renamings are kept per collection, so a group follows the field files lying beside it and no
// others.
TEST_F(CustomFieldPasses, ReferenceToAnotherPacksField_NotRewritten)
{
    const fs::path first = add_collection("First");
    const fs::path second = add_collection("Second");
    test_support::write_file(first / "n.customfields", field_file("N", "D"));
    test_support::write_file(second / "n.customfields", field_file("N", "D"));
    // First keeps N, Second's N becomes N_1; only Second's own group follows its renaming.
    test_support::write_file(first / "SG_first.json", R"({"name": "first", "field": "N"})");
    test_support::write_file(second / "SG_second.json", R"({"name": "second", "field": "N"})");
    // Refers to N_1, the very name Second's field gets. Third has no field files, hence no pairs,
    // and its text stays as it is.
    test_support::write_file(add_collection("Third") / "SG_third.json", R"({"name": "third", "field": "N_1"})");

    run_three_passes();

    EXPECT_EQ(test_support::read_file(first / "SG_first.json"), R"({"name": "first", "field": "N"})");
    EXPECT_EQ(test_support::read_file(second / "SG_second.json"), R"({"name": "second", "field": "N_1"})");
    // The path is put together from the workspace, as the folder was not kept when the collection
    // was added.
    EXPECT_EQ(test_support::read_file(engine::workspace().extracted / "Third" / "SG_third.json"),
              R"({"name": "third", "field": "N_1"})");
}

TEST_F(CustomFieldPasses, SmartGroupWithoutFieldFiles_WrittenBackUnchangedAndListSaved)
{
    run.custom_field_list = Json::array({field("Existing", "E")});
    const fs::path pack = add_collection("Pack");
    // Carries a byte-order mark, Windows line ends and a letter of two bytes. Parsing the file and
    // writing it out again would lose some of that, so an exact match shows that the text itself
    // is handled.
    const std::string group = "\xEF\xBB\xBF{\r\n  \"name\": \"Gr\xC3\xBC" "ne\",\r\n  \"field\": \"Existing\"\r\n}\r\n";
    test_support::write_file(pack / "SG_green.json", group);

    engine::custom_field_pass(run);
    // A copy, because the rewrite pass empties the run's list once it has been saved.
    const Json list = run.custom_field_list;
    test_support::CapturedStdout traces;
    engine::smart_group_rewrite_pass(run);

    // With no field files there are no pairs to replace, and the group comes back byte for byte.
    EXPECT_EQ(test_support::read_file(pack / "SG_green.json"), group);
    // The list is saved even though this run added nothing to it, since it holds the server's
    // field.
    EXPECT_THAT(rest.bodies_sent_to(cf_path), ElementsAre(list));
    EXPECT_THAT(traces.text(), HasSubstr("Posting: api/inv/api/v1/custom_field/ 443 " + list.dump()));
    EXPECT_TRUE(run.custom_field_list.empty()) << "the list is let go once saved";
    EXPECT_EQ(rest.requests.front().url, "https://zt.example:443/api/inv/api/v1/custom_field/");
}

TEST_F(CustomFieldPasses, TwoSmartGroupFiles_OnlyTheFirstListedUsed)
{
    run.custom_field_list = Json::array({field("N", "D")});
    const fs::path pack = add_collection("Pack");
    test_support::write_file(pack / "n.customfields", field_file("N", "D"));
    test_support::write_file(pack / "SG_a.json", R"({"name": "a", "field": "N"})");
    test_support::write_file(pack / "SG_b.json", R"({"name": "b", "field": "N"})");
    // Asks the same listing function for the order instead of assuming that "SG_a" comes first, so
    // the test does not depend on how a folder is sorted.
    const auto listed = engine::list_matching(pack, "SG*.json");
    ASSERT_EQ(listed.size(), 2u);
    const fs::path used = listed[0];
    const fs::path ignored = listed[1];
    // Read before the passes, to have something to compare the untouched file with.
    const std::string ignored_text = test_support::read_file(ignored);

    run_three_passes();

    // The file that comes first in the listing was rewritten, and the post below must match what
    // it now holds.
    EXPECT_THAT(test_support::read_file(used), HasSubstr("\"N_1\""));
    EXPECT_EQ(test_support::read_file(ignored), ignored_text);
    const auto posted = rest.bodies_sent_to(sg_path);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], Json::parse(test_support::read_file(used)));
}

// Three collections, one of them with a field file and none with a smart group: the number of
// saves follows the collections and not their contents.
TEST_F(CustomFieldPasses, FieldList_SavedOncePerCollectionWhetherOrNotItHasSmartGroup)
{
    const fs::path first = add_collection("First");
    add_collection("Second");
    add_collection("Third");
    test_support::write_file(first / "n.customfields", field_file("N", "D"));

    run_three_passes();

    // Picked by path, so a request to another address would not be counted as a save.
    const auto saves = rest.bodies_sent_to(cf_path);
    ASSERT_EQ(saves.size(), 3u);
    for (const auto& save : saves)
        EXPECT_EQ(save, Json::array({{{"field_name", "N"}, {"display_name", "D"}, {"type", "text"}}}));
    // Without a group file the creation pass has nothing to post.
    EXPECT_TRUE(rest.bodies_sent_to(sg_path).empty());
}

TEST_F(CustomFieldPasses, FieldListSavedByEveryCollection_SameBytesTracesAndRecordedNames)
{
    // A display name outside ASCII, so that a difference in encoding between two saves would show
    // in the bytes.
    run.custom_field_list = Json::array({field("Existing", "Caf\xc3\xa9")});
    test_support::write_file(add_collection("First") / "n.customfields", field_file("N", "D"));
    test_support::write_file(add_collection("Second") / "n.customfields", field_file("N", "D"));

    engine::custom_field_pass(run);
    // Taken before the rewrite pass, which clears the list after the last save.
    const std::string list_text = run.custom_field_list.dump();
    test_support::CapturedStdout traces;
    engine::smart_group_rewrite_pass(run);

    // Gathers the raw request text. Comparing parsed bodies would hide a difference in key order
    // or escaping.
    std::vector<std::string> bodies;
    for (const auto& request : rest.requests)
        bodies.push_back(request.body);
    EXPECT_THAT(bodies, ElementsAre(list_text, list_text));
    const std::string posting = "Posting: api/inv/api/v1/custom_field/ 443 " + list_text + "\n";
    const std::string text = traces.text();
    const auto first = text.find(posting);
    ASSERT_NE(first, std::string::npos);
    // Searches from the end of the first match, so the same line cannot be counted twice; each
    // save has to leave its own trace.
    EXPECT_NE(text.find(posting, first + posting.size()), std::string::npos);
    // Three names, the server's one and one from each pack. They are written once for the run,
    // while the saves are recorded per collection.
    EXPECT_EQ(run.record.json()["saved_field_names"], Json::array({"Existing", "N", "N_1"}));
    // Both collections record a save of three fields, because each sends the whole list and not
    // its own share.
    for (std::size_t collection = 0; collection < 2; ++collection) {
        const Json& saves = run.record.json()["collections"][collection]["custom_field_saves"];
        ASSERT_EQ(saves.size(), 1u);
        EXPECT_EQ(saves[0]["field_count"], 3);
        EXPECT_EQ(saves[0]["answered"], true);
    }
}

// The server's list is empty and the pack adds no field, so there is nothing to save. The group
// has to be posted all the same.
TEST_F(CustomFieldPasses, NoCustomFieldsAnywhere_NoSavePosted)
{
    test_support::write_file(add_collection("Pack") / "SG_pack.json", R"({"name": "plain"})");

    test_support::CapturedStdout traces;
    run_three_passes();

    EXPECT_TRUE(rest.bodies_sent_to(cf_path).empty());
    EXPECT_EQ(rest.bodies_sent_to(sg_path).size(), 1u);
    EXPECT_THAT(traces.text(), HasSubstr("Creating Device Smart Group"));
}

TEST_F(CustomFieldPasses, SmartGroupAnswerWithoutId_EndsRunNamingCollection)
{
    test_support::write_file(add_collection("Broken Pack") / "SG_pack.json", R"({"name": "plain"})");
    // The status says success but the body has no id. Later steps could not refer to such a group,
    // so the run has to end.
    rest.answer = [](std::string_view, const Json&) { return FakeAnswer{201, Json{{"detail", "bad group"}}}; };

    try {
        run_three_passes();
        // Reached if the passes went through without an error; it ends the test, as there is no
        // message left to check.
        FAIL() << "no RunError";
    } catch (const engine::RunError& error) {
        // The message has to name the collection, the file, the missing key and the answer's own
        // text, so that the log alone tells which pack to look at.
        EXPECT_THAT(error.what(), HasSubstr("Collection Broken Pack"));
        EXPECT_THAT(error.what(), HasSubstr("creating the smart group from SG_pack.json"));
        EXPECT_THAT(error.what(), HasSubstr("\"id\""));
        EXPECT_THAT(error.what(), HasSubstr("bad group"));
    }
}

// An error answer is no smart group, whatever it carries: the run stops naming the status.
TEST_F(CustomFieldPasses, SmartGroupAnsweredWithAnErrorAndAnId_EndsRunNamingTheStatus)
{
    test_support::write_file(add_collection("Broken Pack") / "SG_pack.json", R"({"name": "plain"})");
    rest.answer = [](std::string_view, const Json&) {
        // Has the id and name of a proper answer, so the status is the one sign that the group was
        // refused.
        return FakeAnswer{400, Json{{"detail", "bad group"}, {"id", 99}, {"name", "plain"}}};
    };

    try {
        run_three_passes();
        FAIL() << "no RunError";
    } catch (const engine::RunError& error) {
        // Collection, step and file come before the server's words, in the same form as for a
        // refused field save.
        EXPECT_THAT(error.what(), HasSubstr("Collection Broken Pack: creating the smart group from SG_pack.json "
                                            "failed: The server answered POST "));
        EXPECT_THAT(error.what(), HasSubstr("with status 400: the server refused the request"));
        EXPECT_THAT(error.what(), HasSubstr("bad group"));
    }
}

TEST_F(CustomFieldPasses, SmartGroupPostWithoutAnswer_EndsRunNamingCollection)
{
    test_support::write_file(add_collection("Quiet") / "SG_pack.json", R"({"name": "plain"})");
    // Status 0 with no body; the last value marks the connection as failed, which the message
    // below reports as "connection refused".
    rest.answer = [](std::string_view, const Json&) { return FakeAnswer{0, std::nullopt, true}; };

    try {
        run_three_passes();
        FAIL() << "no RunError";
    } catch (const engine::RunError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Collection Quiet"));
        // The failure is final after five attempts, and the message gives their number along with
        // the last cause.
        EXPECT_THAT(error.what(), HasSubstr("smart-groups failed five times: connection refused"));
        // A message about a failed request is shown in the log, so the token sent with it must not
        // be part of it.
        EXPECT_THAT(error.what(), testing::Not(HasSubstr("token-never-shown")));
    }
}

// Behind a proxy that refuses large bodies, or with the connection dropped, the save is lost:
// the run must stop there and not later at a smart group that names the missing field.
TEST_F(CustomFieldPasses, CustomFieldSaveLost_EndsRunAtTheSaveBeforeAnySmartGroup)
{
    struct Case {
        const char* name;
        FakeAnswer save_answer;
        std::string expected_reason;
    };
    // The two losses differ in kind: one is an answer with status 413, the other no answer at all.
    // The run has to stop at the save for both, each with its own reason.
    const Case cases[] = {
        {"proxy refuses the body", FakeAnswer{413, std::nullopt},
         "The server answered POST https://zt.example:443/api/inv/api/v1/custom_field/ with status 413: the request "
         "is larger than the server or a proxy in front of it accepts."},
        {"connection dropped", FakeAnswer{0, std::nullopt, true},
         "No answer came to POST https://zt.example:443/api/inv/api/v1/custom_field/ after 5 attempts "
         "(connection refused)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts a new run but keeps the fixture's folder, so the pack's files are written over
        // with the same content in the second round.
        run = engine::RunState();
        rest.requests.clear();
        const fs::path pack = add_collection("Pack");
        test_support::write_file(pack / "n.customfields", field_file("cf_new", "New"));
        test_support::write_file(pack / "SG_pack.json", R"({"name": "G", "criteria": [{"field": "cf_new"}]})");
        // Smart groups would be accepted here, so if none is posted it is because the run had
        // ended, and not because the server refused it.
        rest.answer = [&c](std::string_view path, const Json&) {
            return path == cf_path ? c.save_answer : FakeAnswer{201, Json{{"id", 1}, {"name", "G"}}};
        };

        test_support::CapturedStdout traces;
        try {
            run_three_passes();
            ADD_FAILURE() << "no RunError";
        } catch (const engine::RunError& error) {
            EXPECT_EQ(error.what(), "Collection Pack: saving the custom-field list failed: " + c.expected_reason);
        }
        // Five requests for one save: both kinds of loss are tried again before the run gives up.
        EXPECT_EQ(rest.bodies_sent_to(cf_path).size(), 5u);
        // The group refers to cf_new, which the server never got. Posting it would have produced a
        // second error that hides the first.
        EXPECT_TRUE(rest.bodies_sent_to(sg_path).empty());
    }
}

TEST(CustomFieldPlanLines, FileOfThreeFields_TheOneThatExistsShownAsUsed)
{
    // Written out by hand in the form the record gives a collection, so the lines can be checked
    // without running a pass.
    const Json collection = {
        {"custom_fields",
         Json::array({{{"file", "f.customfields"}, {"field_name", "cf_a"}, {"new_field_name", "cf_a_1"},
                       {"new_display_name", "A 1"}},
                      {{"file", "f.customfields"}, {"field_name", "cf_b"}, {"new_field_name", "cf_b"},
                       {"new_display_name", "B"}},
                      {{"file", "f.customfields"}, {"field_name", "cf_c"}, {"new_field_name", "cf_c"}, {"existing", true}}})}};
    std::vector<std::string> lines;
    engine::custom_field_plan_lines(collection, lines);
    // The remark about a taken name appears where the old and new names differ, as for cf_a and
    // cf_a_1. The entry marked as existing has no new display name and gets a line of its own
    // kind.
    EXPECT_THAT(lines, ElementsAre("    Custom field \"cf_a_1\", display name \"A 1\", from f.customfields (\"cf_a\" is taken)",
                                   "    Custom field \"cf_b\", display name \"B\", from f.customfields",
                                   "    Custom field \"cf_c\" from f.customfields: exists already, used as it is"));
}

// A pack with a single file and the problems expected for it, in order. The file name matters as
// much as the content, because it decides which check applies.
struct FileCheckCase {
    const char* name;
    std::string file_name;
    std::string content;
    std::vector<std::string> problems; // empty: the file is fine
};

TEST(CheckCustomFieldFiles, PackFiles_ProblemsReportedByFile)
{
    // The places in the JSON messages can be counted. In the second line of the broken list the
    // closing brace is character 18, where a value was expected. The unfinished group has 12
    // characters, so its end is reported as column 13. A further field needs no names: the first
    // row has the number 7 in that place, and another row an entry without a display name, and
    // neither is reported. Names that differ in case are different fields, so N and n can stand
    // together.
    const FileCheckCase cases[] = {
        {"valid field file", "a.customfields", R"([{"field_name": "N", "display_name": "D"}, 7])", {}},
        {"not JSON", "a.customfields", "[\n  {\"field_name\": }\n]", {"is not valid JSON (line 2, column 18)"}},
        {"not an array", "a.customfields", R"({"field_name": "N"})",
         {"does not hold a list of custom fields (a JSON array)"}},
        {"empty array", "a.customfields", "[]", {"holds an empty list of custom fields"}},
        {"first not an object", "a.customfields", R"(["N"])",
         {"does not start with a custom field (a JSON object)"}},
        {"names missing or not text", "a.customfields", R"([{"field_name": 3}])",
         {"has no text \"field_name\" in its first custom field",
          "has no text \"display_name\" in its first custom field"}},
        {"a field named twice", "a.customfields",
         R"([{"field_name": "N", "display_name": "D"}, {"field_name": "M"}, {"field_name": "N"}, {"field_name": "N"}])",
         {"names the custom field \"N\" more than once"}},
        {"two fields named twice", "a.customfields",
         R"([{"field_name": "N", "display_name": "D"}, {"field_name": "M"}, {"field_name": "M"}, {"field_name": "N"}])",
         {"names the custom field \"M\" more than once", "names the custom field \"N\" more than once"}},
        {"same display name, different fields", "a.customfields",
         R"([{"field_name": "N", "display_name": "D"}, {"field_name": "n", "display_name": "D"}])", {}},
        {"valid smart group", "SG_a.json", R"({"name": "x"})", {}},
        {"smart group not an object", "SG_a.json", R"(["x"])", {"does not hold a smart group (a JSON object)"}},
        {"smart group not JSON", "SG_a.json", R"({"name": "x")", {"is not valid JSON (line 1, column 13)"}},
        {"other files not read", "notes.txt", "not JSON", {}},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // A folder of its own for each row, so that one row's file is not checked again with the
        // next.
        test_support::TemporaryFolder pack;
        test_support::write_file(pack.path() / test_case.file_name, test_case.content);
        const auto problems = engine::check_custom_field_files(engine::FolderListing(pack.path()));
        // Has to match before the loop, which reads the expected problems by the same index.
        ASSERT_EQ(problems.size(), test_case.problems.size());
        for (std::size_t i = 0; i < problems.size(); ++i) {
            EXPECT_EQ(problems[i].file, test_case.file_name);
            // Compared in order and in full, so a file with two problems has to report them in the
            // order given in the table.
            EXPECT_EQ(problems[i].problem, test_case.problems[i]);
        }
    }
}

TEST(CheckCustomFieldFiles, FolderNamedLikeFieldFile_ReportedAsNotAFile)
{
    test_support::TemporaryFolder pack;
    // Matches the name pattern of field files but cannot be read as one; the check has to report
    // it instead of trying to open it.
    fs::create_directories(pack.path() / "odd.customfields");
    const auto problems = engine::check_custom_field_files(engine::FolderListing(pack.path()));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].file, "odd.customfields");
    EXPECT_EQ(problems[0].problem, "is not a file");
}

TEST(CheckCustomFieldFiles, SecondSmartGroup_NotChecked)
{
    test_support::TemporaryFolder pack;
    test_support::write_file(pack.path() / "SG_a.json", R"({"name": "a"})");
    test_support::write_file(pack.path() / "SG_b.json", R"({"name": "b"})");
    // The listing decides which of the two comes second, and `at` throws if it is shorter than
    // expected.
    const fs::path second = engine::list_matching(pack.path(), "SG*.json").at(1);
    // Broken on purpose, after the order is known. The passes use the first group file alone, so a
    // fault in the second must not hold up the upload.
    test_support::write_file(second, "broken");
    EXPECT_TRUE(engine::check_custom_field_files(engine::FolderListing(pack.path())).empty());
}

} // namespace
