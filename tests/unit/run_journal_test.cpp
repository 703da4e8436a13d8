// The journal as the run writes it and as a resume reads it back: a write the journal cannot
// keep stops the record from taking any further write, and a journal cut short or damaged is
// read as what it is.
#include "engine/record/record_kinds.h"
#include "engine/record/resumed_run.h"
#include "engine/record/run_journal.h"
#include "engine/record/run_record.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using engine::Created;
using engine::JournalError;
using engine::RunRecord;
using test_support::TemporaryFolder;
using test_support::write_file;

namespace {

// The journal lines of a run of two collections that had created one smart group and sent the
// next, each line whole.
std::vector<std::string> journal_lines()
{
    std::vector<std::string> lines;
    RunRecord record;
    record.set_start("macos", "2026-12-15T11:41:30+01:00");
    record.set_journal([&lines](const Json& change) { lines.push_back(change.dump()); });
    record.set_server("zenthora.example.com");
    record.add_pack("Device Health.zip", 15, std::string(64, '0'));
    record.add_collection("Device Health", "Device Health.zip");
    record.add_collection("Ops", "Ops.zip");
    record.journal_step("the smart-group creation");
    record.sent(0, Created::smart_groups, {{"file", "SG_a.json"}, {"name", "A"}});
    record.answered(0, Created::smart_groups, {{"id", 1}});
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The change of a write about to be sent, as the run writes it.
std::string sent_line(const std::string& pointer, const Json& members)
{
    Json value = members;
    value["sent"] = true;
    value["answered"] = false;
    return Json{{"at", pointer}, {"value", value}}.dump();
}

std::string cut(const std::string& line, const std::string& before)
{
    return line.substr(0, line.find(before));
}

TEST(RunJournal, JournalTexts_ReadAsWhatTheyAre)
{
    const std::vector<std::string> lines = journal_lines();
    const std::string whole = joined(lines);
    const std::string next = sent_line("/collections/1/smart_groups/0", {{"file", "SG_b.json"}, {"name", "B"}});
    const std::string next_query_group = sent_line("/collections/1/query_group", {{"name", "Ops"}});
    const std::string damaged_refusal = "is damaged: its line 3 is not a whole change, so what its run did after it "
                                        "cannot be known. Look on the server for what that run created before "
                                        "uploading again";
    struct Case {
        const char* name;
        std::string text;
        std::string refusal;     // "" when read
        bool damaged = false;    // refused as a run that may have sent writes
        Json ops_smart_groups = Json::array(); // the second collection's smart groups, when read
        Json ops_query_group = nullptr;
        Json cut_write = nullptr; // the end's "cut_write"
        Json ops_saves = Json::array();
    };
    const std::vector<Case> cases{
        {"whole", whole, "", false, Json::array()},
        {"whole, the last line without its newline", whole + next, "", false,
         Json::array({{{"file", "SG_b.json"}, {"name", "B"}, {"sent", true}, {"answered", false}}})},
        {"last line cut after its file", whole + cut(next, "\"name\":\"B\""), "", false,
         Json::array({{{"file", "SG_b.json"}, {"sent", true}, {"answered", false}}})},
        {"last line of a single kind cut inside its value", whole + cut(next_query_group, "Ops\""), "", false,
         Json::array(), Json{{"sent", true}, {"answered", false}}},
        {"last line cut before its file", whole + cut(next, "\"file\""), "", false, Json::array(), nullptr,
         Json{{"collection", "Ops"}, {"kind", "smart_groups"}}},
        {"last line cut inside its pointer", whole + cut(next, "roups/0"), "", false, Json::array(), nullptr,
         Json{{"collection", "Ops"}, {"kind", "smart_groups"}}},
        {"last line cut inside the collection's number", whole + cut(next, "1/smart"), "", false, Json::array(),
         nullptr, Json{{"collection", nullptr}, {"kind", nullptr}}},
        {"last line of the collection's save cut", whole + cut(sent_line("/collections/1/custom_field_saves/0",
                                                                          {{"field_count", 2}}), "\"field_count\""),
         "", false, Json::array(), nullptr, nullptr,
         Json::array({{{"sent", true}, {"answered", false}}})},
        {"last line cut before its pointer", whole + "{\"a", "", false, Json::array(), nullptr,
         Json{{"collection", nullptr}, {"kind", nullptr}}},
        // The answer of a write already recorded as sent: the resume settles it as any other.
        {"last line an answer cut", whole + cut(lines.back(), "\"id\""), "", false, Json::array()},
        // A step, the end: no write.
        {"last line a step cut", whole + cut(R"({"at":"/end","value":{"result":"stopped"}})", "stopped"), "", false,
         Json::array()},
        // Read without a hold-up however long.
        {"last line a pointer without end", whole + "{\"at\": \"/" + std::string(5'000'000, 'a'), "", false,
         Json::array()},
        {"last line nested deep after its pointer",
         whole + "{\"at\":\"/collections/1/smart_groups/0\",\"value\":" + std::string(1'000'000, '['), "", false,
         Json::array(), nullptr, Json{{"collection", "Ops"}, {"kind", "smart_groups"}}},
        {"a line cut in the middle", joined({lines[0], lines[1], cut(next, "\"file\""), lines[2]}), damaged_refusal,
         true},
        {"a line too deeply nested to hold in the middle",
         joined({lines[0], lines[1], "{\"at\": \"/collections/1\", \"value\": " + std::string(100'000, '[') +
                                         std::string(100'000, ']') + "}",
                 lines[2]}),
         damaged_refusal, true},
        {"a last line broken but ended", whole + "{\"at\": \"/coll\n",
         "is damaged: its line " + std::to_string(lines.size() + 1) +
             " is not a whole change, so what its run did after it cannot be known. Look on the server for what "
             "that run created before uploading again",
         true},
        {"empty", "",
         "is empty: its run ended before it recorded anything, so it sent nothing either; upload without resuming"},
        {"first line cut", cut(lines[0], "\"collections\""),
         "has its first line cut: its run ended before it recorded anything, so it sent nothing either; upload "
         "without resuming"},
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.path() / "2026-12-15_11-41-30.journal";
        write_file(file, c.text);
        const engine::JournalRead read = engine::read_journal(file);
        EXPECT_EQ(read.problem, c.refusal);
        EXPECT_EQ(read.damaged, c.damaged);
        ASSERT_EQ(read.record.has_value(), c.refusal.empty());
        if (!read.record)
            continue;
        const Json& record = *read.record;
        EXPECT_EQ(record["collections"][0]["smart_groups"][0]["id"], 1);
        EXPECT_EQ(record["collections"][1]["smart_groups"], c.ops_smart_groups);
        EXPECT_EQ(record["collections"][1]["query_group"], c.ops_query_group);
        EXPECT_EQ(record["end"].value("cut_write", Json()), c.cut_write);
        EXPECT_EQ(record["collections"][1]["custom_field_saves"], c.ops_saves);
        EXPECT_EQ(record["end"]["step"], "the smart-group creation");
    }
}

// The reason reaches the user of a resume, after the file's name.
TEST(RunJournal, EmptyOrDamagedJournal_RefusesTheResumeWithTheReason)
{
    const std::vector<std::string> lines = journal_lines();
    TemporaryFolder folder;
    const fs::path file = folder.path() / "2026-12-15_11-41-30.journal";
    for (const std::string& text : {std::string(), joined({lines[0], "{\"at\"", lines[1]})}) {
        write_file(file, text);
        try {
            engine::ResumedRun::read(file);
            ADD_FAILURE() << "read";
        } catch (const engine::ResumeRefused& refusal) {
            EXPECT_EQ(std::string(refusal.what()),
                      "The run record " + file.string() + " " + engine::read_journal(file).problem + ".");
        }
    }
}

// "--resume last" takes a damaged journal of the newest run, to refuse it, rather than an older
// run's record; a journal that recorded nothing is passed over like a run that sent nothing.
TEST(RunJournal, NewestRunRecord_TakesADamagedJournalPassesOverAnEmptyOne)
{
    TemporaryFolder folder;
    const fs::path logs = folder.path() / "logs";
    fs::create_directories(logs);
    RunRecord older;
    older.set_start("macos", "2026-12-15T11:41:30+01:00");
    older.end_stopped("the smart-group creation", "", "Refused.");
    write_file(logs / "2026-12-15_11-41-30.json", older.text());
    const std::vector<std::string> lines = journal_lines();

    write_file(logs / "2026-12-15_11-41-31.journal", "");
    EXPECT_EQ(engine::newest_run_record(logs), logs / "2026-12-15_11-41-30.json");
    write_file(logs / "2026-12-15_11-41-32.journal", joined({lines[0], "{\"at\"", lines[1]}));
    EXPECT_EQ(engine::newest_run_record(logs), logs / "2026-12-15_11-41-32.journal");
}

// The resume says which write the cut journal cannot name, and lists it with the objects that may
// now exist twice.
TEST(RunJournal, CutWriteThatNamesNoObject_NamedAsFarAsItCanBeRead)
{
    const std::vector<std::string> lines = journal_lines();
    const std::string next = sent_line("/collections/1/smart_groups/0", {{"file", "SG_b.json"}});
    struct Case {
        const char* name;
        std::string last;
        std::optional<std::string> object;
    };
    const std::vector<Case> cases{
        {"kind and collection", cut(next, "\"file\""), "one of its smart groups in the collection Ops"},
        // "d": the deployment or the dashboards.
        {"collection only", cut(sent_line("/collections/1/deployment", {{"name", "D"}}), "eployment"),
         "its last write for the collection Ops"},
        {"a single kind", cut(sent_line("/collections/1/deployment", {{"name", "D"}}), "ment"),
         "its deployment in the collection Ops"},
        // "/collections/1" may go on as "/collections/12".
        {"the collection's number cut", cut(sent_line("/collections/1/deployment", {{"name", "D"}}), "/deployment"),
         "its last write"},
        {"nothing", "{\"a", "its last write"},
        {"a whole write", next, std::nullopt},
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.path() / "2026-12-15_11-41-30.journal";
        write_file(file, joined(lines) + c.last);
        const engine::ResumedRun resumed = engine::ResumedRun::read(file);
        EXPECT_EQ(engine::cut_write_object(resumed), c.object);
        if (c.object) {
            EXPECT_EQ(engine::cut_write_line(resumed, *c.object),
                      "    The journal of the run of 2026-12-15 11:41:30 was cut short in a change for a write it may "
                      "have sent, " + *c.object + "; the journal cannot tell which object that was, so it may now "
                      "exist twice on the server.");
        }
    }
}

// A journal that fails stops the record from taking a write: the write that met the failure is
// not recorded (it is not sent), and every later one throws before it reaches the journal. The
// end of the run is still recorded, for the record written whole.
TEST(RunJournal, FailedJournal_NoWriteTakenAfterIt_TheEndStillRecorded)
{
    struct Case {
        const char* name;
        std::size_t fails_at; // the change that fails, from 0
        bool first_smart_group_recorded;
        bool first_smart_group_answered;
    };
    // The changes: 0 the record, 1 the step, 2 the smart group sent, 3 its answer.
    const std::vector<Case> cases{
        {"the first line", 0, false, false},
        {"the step", 1, false, false},
        {"a write about to be sent", 2, false, false},
        {"a write's answer", 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRecord record;
        record.add_collection("Device Health", "Device Health.zip");
        std::vector<Json> journaled;
        std::size_t calls = 0;
        const std::function<void()> run = [&] {
            record.set_journal([&](const Json& change) {
                if (calls++ >= c.fails_at)
                    throw JournalError("Cannot write the journal /logs/x.journal: No space left on device");
                journaled.push_back(change);
            });
            record.journal_step("the smart-group creation");
            record.sent(0, Created::smart_groups, {{"file", "SG_a.json"}});
            record.answered(0, Created::smart_groups, {{"id", 1}});
        };
        EXPECT_THROW(run(), JournalError);
        EXPECT_EQ(journaled.size(), c.fails_at);
        const std::size_t calls_at_failure = calls;

        // Whatever swallowed it, the next write is refused before anything is recorded.
        EXPECT_THROW(record.sent(0, Created::smart_groups, {{"file", "SG_b.json"}}), JournalError);
        EXPECT_THROW(record.journal_step("the fileset, profile and deployment pass"), JournalError);
        EXPECT_THROW(record.model_update_started(), JournalError);
        EXPECT_NO_THROW(record.refused(400));
        EXPECT_NO_THROW(record.end_stopped("the smart-group creation", "Device Health", "Cannot write."));
        EXPECT_NO_THROW(record.set_ended("2026-12-15T11:42:00+01:00"));
        EXPECT_EQ(calls, calls_at_failure) << "the failed journal was asked again";

        const Json& smart_groups = record.json()["collections"][0]["smart_groups"];
        ASSERT_EQ(smart_groups.size(), c.first_smart_group_recorded ? 1u : 0u);
        if (c.first_smart_group_recorded) {
            EXPECT_EQ(smart_groups[0].value("answered", false), c.first_smart_group_answered);
        }
        EXPECT_EQ(record.end_result(), "stopped");
        EXPECT_FALSE(record.json()["model_update"]["sent"].get<bool>());
    }
}

// A single kind's write that meets the failure leaves the member as it was.
TEST(RunJournal, FailedJournal_SingleKindLeftAsItWas)
{
    RunRecord record;
    record.add_collection("Device Health", "Device Health.zip");
    record.set_journal([](const Json& change) {
        if (change["at"] != "")
            throw JournalError("Cannot write the journal /logs/x.journal: No space left on device");
    });
    EXPECT_THROW(record.sent(0, Created::query_group, {{"name", "Device Health"}}), JournalError);
    EXPECT_EQ(record.json()["collections"][0]["query_group"], nullptr);
    EXPECT_FALSE(record.last_write_unsettled());
}

// The real file: a line the system does not take throws, naming the journal and the system's
// reason, and the journal ends with its last whole line again.
TEST(RunJournal, Append_WriteRefusedBySystem_ThrowsNamingTheJournal)
{
#ifdef __linux__
    TemporaryFolder folder;
    const fs::path link = folder.path() / "2026-12-15_11-41-30.journal";
    fs::create_symlink("/dev/full", link);
    engine::RunJournal journal(link);
    try {
        journal.append(Json{{"at", ""}, {"value", Json::object()}});
        ADD_FAILURE() << "appended to a full device";
    } catch (const JournalError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot write the journal " + link.string() + ": No space left on device");
    }
    // And again, without trying.
    EXPECT_THROW(journal.append(Json{{"at", "/server"}, {"value", "x"}}), JournalError);
#else
    GTEST_SKIP() << "no device that refuses every write on this system";
#endif
}

} // namespace
