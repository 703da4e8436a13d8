// A stopped run read back from its record: which records may be resumed, the checks against
// the packs and the server, which record "last" is, and what became of each write, including
// the writes sent without an answer that the server's lists can settle.
#include "engine/packs/pack_files.h"
#include "engine/record/resumed_custom_fields.h"
#include "engine/record/resumed_payloads.h"
#include "engine/record/resumed_run.h"
#include "engine/record/run_journal.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using engine::Created;
using engine::Earlier;
using engine::ResumedRun;
using engine::ResumeRefused;
using engine::RunRecord;
using test_support::TemporaryFolder;
using test_support::write_file;

namespace {

// Both the staged pack and the size stored in the record come from these 15 bytes, so an untouched
// pack matches its record. The change to "PK pretend pacK" further down relies on that length: it
// is 15 bytes as well, so the size alone cannot tell the two apart.
const std::string pack_bytes = "PK pretend pack";

// The pack as staged.
fs::path stage_pack(const fs::path& downloads)
{
    fs::create_directories(downloads);
    write_file(downloads / "Device Health.zip", pack_bytes);
    return downloads / "Device Health.zip";
}

// A record of a run of one pack with one collection, written to folder/name; with the staged
// pack's size and SHA-256 when it is given.
struct RecordFile {
    RunRecord record;

    // A staged pack is hashed here, during construction, so it has to be complete on disk before
    // the record is built. Whatever a test does to the pack afterwards is then a difference from
    // the record. The collection added at the end gets index 0, which the tests pass to sent,
    // answered and note.
    explicit RecordFile(const std::optional<fs::path>& staged_pack = std::nullopt)
    {
        record.set_start("macos", "2026-12-15T11:41:30+01:00");
        record.set_server("Zenthora.Example.com");
        record.add_pack("Device Health.zip", pack_bytes.size(),
                        staged_pack ? engine::file_sha256(*staged_pack) : std::string(64, '0'));
        record.add_collection("Device Health", "Device Health.zip");
    }

    // Writes the record as it stands at this moment: later calls on it do not reach the file. The
    // default name fits the start time set in the constructor, so a test that writes two records
    // into one folder must name the second, or the first is overwritten.
    fs::path write(const fs::path& folder, const std::string& name = "2026-12-15_11-41-30.json")
    {
        fs::create_directories(folder);
        write_file(folder / name, record.text());
        return folder / name;
    }
};

// Turns a refusal into its message and an accepted action into an empty text, so a test can
// compare either with one expectation. Just ResumeRefused is caught: another exception, such as
// one from the JSON parser or the file system, passes through and fails the test.
std::string refusal(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ResumeRefused& refused) {
        return refused.what();
    }
    return {};
}

// Reading accepts a stopped run and refuses the rest for different reasons, told apart by a part
// of the message: a run that completed, a record of another kind, and files that give no usable
// record at all.
TEST(ResumedRun, Read_OnlyTheRecordOfARunThatDidNotComplete)
{
    TemporaryFolder folder;
    RecordFile stopped;
    stopped.record.end_stopped("the smart-group creation", "Device Health", "Refused.");
    const ResumedRun resumed = ResumedRun::read(stopped.write(folder.path()));
    // The start is shown as the local time the run recorded, with a space for the "T" and without
    // the offset: "2026-12-15T11:41:30+01:00" becomes "2026-12-15 11:41:30". It is not converted
    // to UTC here, although the search for the newest record does order by UTC.
    EXPECT_EQ(resumed.started(), "2026-12-15 11:41:30");
    EXPECT_EQ(resumed.stopped_step(), "the smart-group creation");
    EXPECT_EQ(resumed.stopped_collection(), "Device Health");

    RecordFile completed;
    completed.record.end_completed();
    const fs::path completed_file = completed.write(folder.path(), "completed.json");
    EXPECT_NE(refusal([&] { ResumedRun::read(completed_file); }).find("completed: there is nothing to resume"),
              std::string::npos);

    // The plan is well-formed JSON from the same class, so its kind is what must get it refused,
    // not a failure to parse.
    RunRecord plan("plan");
    write_file(folder.path() / "plan.json", plan.text());
    EXPECT_NE(refusal([&] { ResumedRun::read(folder.path() / "plan.json"); }).find("is not the record of a run"),
              std::string::npos);

    // The text breaks off after a comma, as a half-written file would. The parser's error has to
    // come out as ResumeRefused, since the helper catches nothing else.
    write_file(folder.path() / "broken.json", "{\"kind\": \"run\", ");
    EXPECT_NE(refusal([&] { ResumedRun::read(folder.path() / "broken.json"); }).find("cannot be read"),
              std::string::npos);
    // Damaged into a value whose every copy would overflow the stack.
    write_file(folder.path() / "deep.json",
               "{\"kind\": \"run\", \"x\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}");
    // The brackets balance, 100,000 opened and as many closed, so this is valid JSON and a syntax
    // check alone would let it through. The depth itself has to be the reason for refusing, before
    // the value is copied anywhere.
    EXPECT_NE(refusal([&] { ResumedRun::read(folder.path() / "deep.json"); }).find("cannot be read"),
              std::string::npos);
    // No file of this name was written. A path that leads nowhere must end in the same kind of
    // refusal as damaged content, not in a file-system exception.
    EXPECT_NE(refusal([&] { ResumedRun::read(folder.path() / "missing.json"); }).find("cannot be read"),
              std::string::npos);
}

// Each case stages the pack, records its size and digest, reads the record back, and then changes
// the downloads folder. The comparison works in both directions: a recorded pack must still be
// there unchanged, and a staged pack must have been part of the run.
TEST(ResumedRun, CheckPacks_RefusesMissingAddedAndChangedPacks)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& downloads)> change;
        const char* refusal; // empty: accepted
    };
    // The two "has changed since" cases differ in what gives them away. "PK" has 2 bytes where the
    // record says 15, so the size is enough; "PK pretend pacK" keeps the 15 bytes and differs in
    // its last letter, so the content has to be hashed to notice it.
    const std::vector<Case> cases{
        {"same packs", [](const fs::path&) {}, ""},
        {"pack missing", [](const fs::path& d) { fs::remove(d / "Device Health.zip"); },
         "the pack \"Device Health.zip\" is not staged"},
        {"pack added", [](const fs::path& d) { write_file(d / "Extra.zip", "PK"); },
         "the pack \"Extra.zip\" was not part of that run"},
        {"same size, other content", [](const fs::path& d) { write_file(d / "Device Health.zip", "PK pretend pacK"); },
         "the pack \"Device Health.zip\" has changed since"},
        {"other size", [](const fs::path& d) { write_file(d / "Device Health.zip", "PK"); },
         "the pack \"Device Health.zip\" has changed since"},
        // Never read: it would block the check, or feed it without end.
        {"a FIFO in its place",
         [](const fs::path& d) {
             // The staged pack has to go first so that the FIFO can take its name. Opening a FIFO
             // for reading waits until somebody writes to it, so the check must look at the file
             // type before it opens the pack.
             fs::remove(d / "Device Health.zip");
             test_support::make_odd_file(d / "Device Health.zip", test_support::OddFile::fifo);
         },
         "the pack \"Device Health.zip\" is a FIFO (named pipe), not a pack file"},
        {"a link to /dev/zero in its place",
         [](const fs::path& d) {
             // The entry in the folder is a link, and the refusal names what it leads to. The
             // check therefore has to follow the link to learn the type, yet must not read from
             // the target, since /dev/zero never reports an end.
             fs::remove(d / "Device Health.zip");
             test_support::make_odd_file(d / "Device Health.zip", test_support::OddFile::link_to_device);
         },
         "the pack \"Device Health.zip\" is a symbolic link to a device, not a pack file"},
    };
    // The changes delete and replace files, so each case gets a temporary folder of its own and
    // none starts from what the one before it left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder base;
        const fs::path downloads = base.path() / "downloads";
        // stage_pack runs first and hands its path to the constructor, which hashes the file. With
        // the order reversed there would be no pack to hash.
        RecordFile file(stage_pack(downloads));
        file.record.end_stopped("the smart-group creation", "Device Health", "Refused.");
        const ResumedRun resumed = ResumedRun::read(file.write(base.path() / "logs"));
        // The change comes after the record was written and read, so the record still describes
        // the pack as first staged. Moved above the constructor, it would be recorded as part of
        // the run and there would be nothing to refuse.
        c.change(downloads);
        const std::string said = refusal([&] { resumed.check_packs(downloads); });
        // An expected acceptance needs its own branch: searching any message for an empty text
        // succeeds at position 0, so the search below would pass even when the packs were refused.
        if (std::string(c.refusal).empty())
            EXPECT_EQ(said, "");
        else
            EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
    }
}

// Host names do not depend on case, so a server typed in other letters is the same server. A
// different host must be refused, because the ids in the record mean something on the recorded
// server alone.
TEST(ResumedRun, CheckServer_SameHostInAnyCaseOnly)
{
    TemporaryFolder folder;
    RecordFile file;
    file.record.end_stopped("the smart-group creation", "", "Refused.");
    const ResumedRun resumed = ResumedRun::read(file.write(folder.path()));
    EXPECT_EQ(refusal([&] { resumed.check_server("zenthora.example.COM"); }), "");
    // The whole message is compared since it tells the user what to type. It shows the recorded
    // host in its recorded spelling, "Zenthora.Example.com", and the other host as it was given.
    EXPECT_EQ(refusal([&] { resumed.check_server("other.example.com"); }),
              "The run of 2026-12-15 11:41:30 uploaded to the server Zenthora.Example.com, not to other.example.com. "
              "Type Zenthora.Example.com to resume it, or upload without resuming.");
}

TEST(ResumedRun, NewestRunRecord_PassesOverRunsThatSentNothing)
{
    TemporaryFolder folder;
    const fs::path logs = folder.path() / "logs";
    RecordFile stopped;
    stopped.record.end_stopped("the smart-group creation", "", "Refused.");
    // Two runs started within the same second differ only by the number at the end of the name. As
    // text "_10" sorts before "_9", because "1" comes before "9", so the number has to be compared
    // as a number for run 10 to count as the later one.
    stopped.write(logs, "2026-12-15_11-41-30_9.json");
    stopped.write(logs, "2026-12-15_11-41-30_10.json");
    // Newer, but none of them reached the server.
    RecordFile refused_credentials;
    refused_credentials.record.end_credentials_refused("the API token was refused");
    refused_credentials.write(logs, "2026-12-15_12-00-00.json");
    RecordFile refused_resume;
    refused_resume.record.end_resume_refused("another server");
    refused_resume.write(logs, "2026-12-15_12-00-01.json");
    // A file that cannot be parsed is skipped here instead of ending the search with an error,
    // although naming such a file directly refuses the resume. The .log file beside it has the
    // latest name of all and must not be picked either.
    write_file(logs / "2026-12-15_12-00-02.json", "not JSON");
    write_file(logs / "2026-12-15_12-00-03.log", "a log");

    EXPECT_EQ(engine::newest_run_record(logs), logs / "2026-12-15_11-41-30_10.json");
    // The folder "none" was never created, as before a first run. That is an ordinary "no record"
    // and gives an empty result, not an exception.
    EXPECT_EQ(engine::newest_run_record(folder.path() / "none"), std::nullopt);
}

// The clocks went back an hour between two runs (a time-zone change): the later run's name,
// its local start, sorts before the earlier one's. A record whose start cannot be read is never
// "last", whatever its name.
TEST(ResumedRun, NewestRunRecord_ByStartInUtcNotByName)
{
    TemporaryFolder folder;
    const fs::path logs = folder.path() / "logs";
    // Sets the start and the file name independently, which lets a test make them disagree. The
    // start given here replaces the one the RecordFile constructor has set, so an empty text
    // really leaves the record without a start.
    const auto write_stopped = [&logs](const std::string& started, const std::string& name) {
        RecordFile file;
        file.record.set_start("macos", started);
        file.record.end_stopped("the smart-group creation", "", "Refused.");
        return file.write(logs, name);
    };
    write_stopped("2026-12-15T12:30:00+01:00", "2026-12-15_12-30-00.json"); // 11:30 UTC
    // With offset +00:00 this is 11:45 UTC, 15 minutes after the run above, which started at 11:30
    // UTC. By name it would come first, 11-45-00 before 12-30-00, so sorting the names would pick
    // the wrong run.
    const fs::path later = write_stopped("2026-12-15T11:45:00+00:00", "2026-12-15_11-45-00.json");
    // Both of these names, 23-00-00 and 23-00-01, would win a search by name. One record has no
    // start at all, the other a time without an offset, which cannot be placed in UTC; neither can
    // be ordered, so neither may be the answer.
    write_stopped("", "2026-12-15_23-00-00.json");
    write_stopped("2026-12-15T23:00:00", "2026-12-15_23-00-01.json");

    EXPECT_EQ(engine::newest_run_record(logs), later);
    // Named a day before all the others, but started last.
    const fs::path latest = write_stopped("2026-12-15T11:46:00+00:00", "2026-12-14_00-00-00.json");
    EXPECT_EQ(engine::newest_run_record(logs), latest);
    // The second argument is a file name without its extension and leaves that run out of the
    // search. With the newest one excluded, the answer falls back to the next by start, the run of
    // 11:45 UTC.
    EXPECT_EQ(engine::newest_run_record(logs, latest.stem()), later);
}

// The offer needs the newest record to pass all the checks at once: stopped, same server, same
// packs. The test breaks one condition at a time and gets a plain "no" each time, where
// check_server and check_packs would throw.
TEST(ResumedRun, ResumableRun_OfferedOnlyForAStoppedRunOfThisServerAndThesePacks)
{
    TemporaryFolder base;
    const fs::path downloads = base.path() / "downloads";
    const fs::path logs = base.path() / "logs";
    RecordFile file(stage_pack(downloads));
    file.record.end_stopped("the smart-group creation", "Device Health", "Refused.");
    file.write(logs);

    EXPECT_TRUE(engine::resumable_run(logs, "zenthora.example.com", downloads));
    EXPECT_FALSE(engine::resumable_run(logs, "other.example.com", downloads));
    write_file(downloads / "Extra.zip", "PK");
    EXPECT_FALSE(engine::resumable_run(logs, "zenthora.example.com", downloads));
    // Takes the added pack away again, so that the packs match once more and the last expectation
    // depends on the completed run alone.
    fs::remove(downloads / "Extra.zip");

    // The pack is already staged, so its path is passed directly and the new record matches it.
    // This completed run becomes the newest, and the offer ends even though the stopped record is
    // still in the folder: the search does not go back to an older run.
    RecordFile completed(downloads / "Device Health.zip");
    completed.record.end_completed();
    completed.write(logs, "2026-12-15_11-50-00.json");
    EXPECT_FALSE(engine::resumable_run(logs, "zenthora.example.com", downloads));
}

// The state is worked out from the entry's members, and a missing entry, given as null, counts as
// not sent. "Unknown" is kept for a write that was sent and got neither an answer nor a refusal,
// the one state that needs the server's lists.
TEST(ResumedRun, Writes_AnsweredCreatedSentUnknownOtherwiseNotSent)
{
    EXPECT_EQ(ResumedRun::write(Json()), Earlier::not_sent);
    EXPECT_EQ(ResumedRun::write(Json{{"sent", false}, {"answered", false}}), Earlier::not_sent);
    EXPECT_EQ(ResumedRun::write(Json{{"sent", true}, {"answered", false}}), Earlier::unknown);
    EXPECT_EQ(ResumedRun::write(Json{{"sent", true}, {"answered", true}, {"id", 7}}), Earlier::created);
    // The refusal status outweighs "sent": the server did reply, with 413, and made nothing. The
    // write can be sent again without creating a second object, so it must not count as unknown.
    EXPECT_EQ(ResumedRun::write(Json{{"sent", true}, {"answered", false}, {"refused_status", 413}}), Earlier::not_sent);
}

// refused takes no collection or kind, so it has to find its write by itself: the last one sent,
// provided that no answer has come for it. The three calls cover nothing sent, last write
// answered, and last write open.
TEST(ResumedRun, RefusedWrite_MarksOnlyTheLastWriteSentWhileUnanswered)
{
    RunRecord record;
    record.add_collection("Device Health", "Device Health.zip");
    record.refused(400); // nothing sent yet
    record.sent(0, Created::smart_groups, {{"file", "SG_a.json"}});
    record.answered(0, Created::smart_groups, {{"id", 1}});
    record.refused(400); // its answer came: not refused
    record.sent(0, Created::queries, {{"file", "IQ_a.json"}});
    record.refused(413);
    const Json& collection = record.json()["collections"][0];
    EXPECT_FALSE(collection["smart_groups"][0].contains("refused_status"));
    // The query carries 413, the status of the call made while it was open. The two earlier calls
    // with 400 must have left no trace, neither on the answered smart group nor on a write that
    // came later.
    EXPECT_EQ(collection["queries"][0]["refused_status"], 413);
    // A refusal does not clear which kind was sent last, so it can still be asked for after the
    // refusal has been recorded.
    EXPECT_EQ(record.last_sent_kind(), Created::queries);
}

// A stopped run that saved the custom-field list once, then sent a second save whose answer
// never came, uploaded a profile without an answer and imported a fileset without an answer.
class UnansweredWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The RecordFile is local to the setup and gone afterwards. The tests see just what
        // reached the file, so they check the record's written form and not its state in memory.
        RecordFile file;
        RunRecord& record = file.record;
        record.note(0, Created::custom_fields, {{"file", "a.customfields"}, {"field_name", "cf_a"},
                                                {"new_field_name", "cf_a_1"}, {"new_display_name", "A 1"}});
        record.saved_field_names({"cf_old", "cf_a_1"});
        record.sent(0, Created::custom_field_saves, {{"field_count", 2}});
        // The group has a name but a null id, because the run stopped before it learned the id.
        // Finding the group in the server's list therefore has to go by the name "Device Health
        // 1".
        record.note(0, Created::fileset_group, {{"name", "Device Health 1"}, {"id", nullptr}});
        record.sent(0, Created::filesets, {{"file", "one.fileset"}});
        // The answer names no file and belongs to the fileset sent just before it, so it has to be
        // recorded before two.fileset is sent. Its id is the text "1042", while the server's list
        // holds numbers, so comparing the two must allow for both forms.
        record.answered(0, Created::filesets, {{"id", "1042"}});
        record.sent(0, Created::filesets, {{"file", "two.fileset"}});
        // This upload carries a UUID but no "named_alike_before". Without the ids seen when it was
        // sent, a listed payload of the same name cannot be told from an older one, so this
        // profile stays unknown.
        record.sent(0, Created::profiles, {{"file", "p.mobileconfig"}, {"payload_uuid", "0a1b2c3d-uuid"}});
        record.end_stopped("the fileset, profile and deployment pass", "Device Health", "No answer.");
        file_ = file.write(folder_.path());
    }

    // Reads the record again on each call, so the lists set for one expectation cannot affect the
    // next. The payloads are wrapped in "results" as the server sends them, while the custom
    // fields are passed on as a bare list.
    ResumedRun with_server(const Json& payloads, const Json& custom_fields) const
    {
        ResumedRun resumed = ResumedRun::read(file_);
        resumed.set_server_lists(Json{{"results", payloads}}, custom_fields);
        return resumed;
    }

    TemporaryFolder folder_;
    fs::path file_;
};

// The save is judged by the name the run chose, "cf_a_1", not by the original "cf_a". Present in
// the list, it shows that the save arrived. Absent, the save counts as not sent, where a profile
// that is not found would stay unknown.
TEST_F(UnansweredWrites, CustomFieldSave_SettledByTheServersList)
{
    const Json saved = Json::array({Json{{"field_name", "cf_old"}}, Json{{"field_name", "cf_a_1"}}});
    const Json not_saved = Json::array({Json{{"field_name", "cf_old"}}});
    EXPECT_EQ(custom_field_save(with_server(Json::array(), saved), 0), Earlier::created);
    EXPECT_TRUE(custom_fields_saved(with_server(Json::array(), saved)));
    EXPECT_EQ(custom_field_save(with_server(Json::array(), not_saved), 0), Earlier::not_sent);
    EXPECT_FALSE(custom_fields_saved(with_server(Json::array(), not_saved)));
}

// A run whose packs had no custom fields chose no names: its unanswered save is judged by the
// names it saved, kept once for the record, or in the save itself by earlier versions.
TEST(ResumedRunSave, NoNamesChosen_SettledBySavedNames)
{
    const Json on_server = Json::array({Json{{"field_name", "cf_old"}}, Json{{"field_name", "cf_b"}}});
    const Json save_missing = Json::array({Json{{"field_name", "cf_old"}}});
    // Builds the same unanswered save in both recorded forms. In one the names stand once for the
    // whole record and the save holds only a count; in the other the save carries its names
    // itself. Both must lead to the same judgement, so a change to one form has to keep the other
    // readable.
    const auto record_with = [](bool kept_once) {
        RecordFile file;
        if (kept_once) {
            file.record.saved_field_names({"cf_old", "cf_b"});
            file.record.sent(0, Created::custom_field_saves, {{"field_count", 2}});
        } else {
            file.record.sent(0, Created::custom_field_saves, {{"field_names", {"cf_old", "cf_b"}}});
        }
        file.record.end_stopped("the custom-field pass", "Device Health", "No answer.");
        return file;
    };
    for (const bool kept_once : {true, false}) {
        SCOPED_TRACE(kept_once ? "names kept once" : "names in the save");
        TemporaryFolder folder;
        const fs::path path = record_with(kept_once).write(folder.path());
        // The saved names are "cf_old" and "cf_b". The list holding both gives created; the one
        // holding just "cf_old" gives not_sent, because one missing name is enough to show that
        // the save did not arrive.
        for (const auto& [server_list, expected] :
             {std::pair{on_server, Earlier::created}, std::pair{save_missing, Earlier::not_sent}}) {
            ResumedRun resumed = ResumedRun::read(path);
            resumed.set_server_lists(Json{{"results", Json::array()}}, server_list);
            EXPECT_EQ(custom_field_save(resumed, 0), expected);
        }
    }
}

// The list shows no UUIDs: a profile is never settled by the one it was sent with.
TEST_F(UnansweredWrites, Profile_NotSettledByItsUuid)
{
    Json entry;
    // The listed UUID is the recorded one in capitals, so a comparison that ignores case would
    // match it. The listed name "P" differs from the file name, which leaves nothing else to
    // settle the profile by.
    const Json listed = Json::array({Json{{"id", 17}, {"name", "P"}, {"parent_id", nullptr}, {"payload_uuid", "0A1B2C3D-UUID"}}});
    EXPECT_EQ(earlier_profile(with_server(listed, Json::array()), 0, "p.mobileconfig", entry), Earlier::unknown);
    EXPECT_FALSE(entry.contains("id"));
}

// A profile is the one payload of its file name that was not there when it was sent and that
// no other upload of the stopped run got, when there is exactly one; otherwise it is unknown.
TEST(ResumedRunProfile, FoundByFileNameAmongPayloadsNewSinceItWasSent)
{
    RecordFile file;
    file.record.sent(1, Created::profiles, {{"file", "Dock.mobileconfig"}, {"payload_uuid", "aaaa"}});
    file.record.answered(1, Created::profiles, {{"id", 30}});
    // Id 12 already had this name when the upload was sent, and id 30 went to the other
    // collection's upload above. Both are ruled out as the result of this one, for different
    // reasons, and the cases below list them to check that.
    file.record.sent(0, Created::profiles,
                     {{"file", "Dock.mobileconfig"}, {"payload_uuid", "bbbb"}, {"named_alike_before", {12}}});
    file.record.end_stopped("the fileset, profile and deployment pass", "Pack", "No answer.");
    TemporaryFolder folder;
    const fs::path path = file.write(folder.path());
    const auto profile = [](long long id, const char* name) {
        return Json{{"id", id}, {"name", name}, {"parent_id", nullptr}};
    };
    struct Case {
        const char* title;
        Json payloads;
        Earlier expected;
        Json id;
    };
    // In "one new", 12 was there before and 30 is taken, which leaves 31. In "none new", 40 has
    // another file name and nothing remains. In "two new", 31 and 32 both remain, and choosing
    // either would be a guess, so the profile stays unknown and no id is taken over.
    const Case cases[] = {
        {"one new", {profile(12, "Dock.mobileconfig"), profile(30, "Dock.mobileconfig"), profile(31, "Dock.mobileconfig")},
         Earlier::created, 31},
        {"none new", {profile(12, "Dock.mobileconfig"), profile(30, "Dock.mobileconfig"), profile(40, "Wifi.mobileconfig")},
         Earlier::unknown, nullptr},
        {"two new", {profile(12, "Dock.mobileconfig"), profile(31, "Dock.mobileconfig"), profile(32, "Dock.mobileconfig")},
         Earlier::unknown, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ResumedRun resumed = ResumedRun::read(path);
        resumed.set_server_lists(Json{{"results", c.payloads}}, Json::array());
        Json entry;
        EXPECT_EQ(earlier_profile(resumed, 0, "Dock.mobileconfig", entry), c.expected);
        // A missing id reads as null here, which is what the unknown cases expect. value() needs
        // an object, so the lookup has to hand back the recorded entry even when it cannot settle
        // the upload.
        EXPECT_EQ(entry.value("id", Json()), c.id);
    }
}

// The listed names "One" and "Two" are not the file names, so the match goes by group and
// elimination. The group is found by name as 1041, its member 1042 belongs to the answered
// one.fileset, and the remaining 1043 must be two.fileset.
TEST_F(UnansweredWrites, Fileset_TheOneUnknownFilesetOfItsGroup)
{
    const Json group{{"id", 1041}, {"name", "Device Health 1"}, {"parent_id", nullptr}};
    const Json one{{"id", 1042}, {"name", "One"}, {"parent_id", 1041}};
    const Json two{{"id", 1043}, {"name", "Two"}, {"parent_id", 1041}};
    const Json stray{{"id", 1044}, {"name", "Stray"}, {"parent_id", 1041}};
    Json entry;

    EXPECT_EQ(earlier_fileset(with_server(Json::array({group, one, two}), Json::array()), 0, "two.fileset", entry),
              Earlier::created);
    // The list gave the number 1043, yet the entry holds text, the same form in which the record
    // keeps an answered fileset's id. Code that uses the entry then need not know whether the id
    // came from an answer or from the list.
    EXPECT_EQ(entry["id"], "1043");
    // The group holds nothing beyond the answered fileset, so the import did not happen. With the
    // stray payload added below, two candidates remain, 1043 and 1044, and the result is unknown.
    // Without the group in the list, nothing can have been imported into it.
    EXPECT_EQ(earlier_fileset(with_server(Json::array({group, one}), Json::array()), 0, "two.fileset", entry), Earlier::not_sent);
    EXPECT_EQ(earlier_fileset(with_server(Json::array({group, one, two, stray}), Json::array()), 0, "two.fileset", entry),
              Earlier::unknown);
    EXPECT_EQ(earlier_fileset(with_server(Json::array(), Json::array()), 0, "two.fileset", entry), Earlier::not_sent);
    // The answered one needs no list.
    EXPECT_EQ(earlier_fileset(with_server(Json::array(), Json::array()), 0, "one.fileset", entry), Earlier::created);
    EXPECT_EQ(entry["id"], "1042");
}

// Three of the rules for leaving out meet here: 1041 has the group's name, and 1042 has both the
// answered id and the group as its parent. 17 stays because "Device Health" is not "Device Health
// 1", and 1050 because nothing ties it to the run.
TEST_F(UnansweredWrites, PayloadListBefore_LeavesOutWhatTheStoppedRunCreated)
{
    const Json results = Json::array({
        Json{{"id", 17}, {"name", "Device Health"}, {"parent_id", nullptr}},
        Json{{"id", 1041}, {"name", "Device Health 1"}, {"parent_id", nullptr}},
        Json{{"id", 1042}, {"name", "One"}, {"parent_id", 1041}},
        Json{{"id", 1050}, {"name", "Someone else's"}, {"parent_id", nullptr}},
    });
    const ResumedRun resumed = ResumedRun::read(file_);
    const Json before = payload_list_before(resumed, Json{{"count", 4}, {"results", results}});
    std::vector<long long> ids;
    for (const Json& payload : before["results"])
        ids.push_back(payload["id"].get<long long>());
    EXPECT_EQ(ids, (std::vector<long long>{17, 1050}));
}

// A resumed run's own record keeps what it took over apart; resuming that record again sees both.
TEST(ResumedRun, RecordOfAResumedRun_TakenOverAndCreatedTogether)
{
    TemporaryFolder folder;
    RecordFile file;
    file.record.set_resumed_from("/logs/first.json", "2026-12-15 11:41:30");
    // What was taken over is stored as a complete entry, already sent and answered, under the
    // collection's "resumed" member. The run's own writes go through sent and answered as usual
    // and stay outside it.
    file.record.resumed(0, Created::smart_groups, {{"file", "SG_a.json"}, {"sent", true}, {"answered", true}, {"id", 1}});
    file.record.resumed(0, Created::query_group, {{"name", "Device Health"}, {"sent", true}, {"answered", true}, {"id", 9}});
    file.record.sent(0, Created::smart_groups, {{"file", "SG_b.json"}});
    file.record.answered(0, Created::smart_groups, {{"id", 2}});
    file.record.end_stopped("the inventory query and dashboard pass", "Device Health", "Refused.");

    const Json& written = file.record.json();
    EXPECT_EQ(written["resumed_from"]["record"], "/logs/first.json");
    EXPECT_EQ(written["collections"][0]["smart_groups"].size(), 1u);
    EXPECT_EQ(written["collections"][0]["resumed"]["smart_groups"].size(), 1u);

    const ResumedRun resumed = ResumedRun::read(file.write(folder.path()));
    // One entry taken over and one newly created make two. Reading only the run's own list would
    // give one, and a further resume would then create SG_a.json a second time.
    EXPECT_EQ(resumed.entries(0, Created::smart_groups).size(), 2u);
    EXPECT_EQ(ResumedRun::write(resumed.entry_for_file(0, Created::smart_groups, "SG_a.json")), Earlier::created);
    EXPECT_EQ(ResumedRun::write(resumed.entry_for_file(0, Created::smart_groups, "SG_b.json")), Earlier::created);
    // A query group is a single object, not a list, so entries returns the object itself. It
    // exists here only among what was taken over, which shows that the lookup goes there when the
    // run has no entry of its own.
    EXPECT_EQ(resumed.entries(0, Created::query_group)["id"], 9);
}

// A run ended at once leaves only its journal; its record is made again from it.
TEST(RunJournal, RecordFromJournal_WhatTheRunHadDoneWhenItWasEnded)
{
    TemporaryFolder folder;
    const fs::path file = folder.path() / "2026-12-15_11-41-30.journal";
    RunRecord record;
    {
        // The journal lives only in this block, so its file is closed before the text below is
        // appended. The record outlives it and keeps a callback that refers to it, so after the
        // block the record may be read but no longer changed.
        engine::RunJournal journal(file);
        // The start is set before the journal is attached, and the replayed record must still
        // contain it. Attaching therefore has to write the record as it stands at that moment,
        // with the later changes following one by one.
        record.set_start("macos", "2026-12-15T11:41:30+01:00");
        record.set_journal([&journal](const Json& change) { journal.append(change); });
        record.set_server("zenthora.example.com");
        record.add_pack("Device Health.zip", 15, std::string(64, '0'));
        record.add_collection("Device Health", "Device Health.zip");
        record.add_collection("Ops", "Ops.zip");
        record.note(0, Created::custom_fields, {{"file", "a.customfields"}, {"field_name", "cf_a"},
                                                {"new_field_name", "cf_a_1"}, {"new_display_name", "A 1"}});
        record.saved_field_names({"cf_old", "cf_a_1"});
        record.sent(0, Created::custom_field_saves, {{"field_count", 2}});
        record.answered(0, Created::custom_field_saves);
        record.journal_step("the smart-group creation");
        record.sent(0, Created::smart_groups, {{"file", "SG_a.json"}});
        record.answered(0, Created::smart_groups, {{"id", 1}});
        // The last whole change in the journal: sent, never answered, in the second collection. It
        // is the reason why the replayed end names "Ops" and why SG_b.json must come back as
        // unknown.
        record.sent(1, Created::smart_groups, {{"file", "SG_b.json"}});
    }
    // The process ended inside the line after it: that write may have been sent too, and the cut
    // text still names its collection and kind, though not its object.
    std::ofstream(file, std::ios::app) << "{\"at\": \"/collections/1/smart_gr";

    const std::optional<Json> replayed = engine::record_from_journal(file);
    ASSERT_TRUE(replayed);
    // The live record has no end, so the one that the replay adds is put in by hand and the rest
    // must match exactly. The cut line gives the write at the bottom: index 1 in its path is the
    // collection "Ops", and "smart_gr" is enough to recognise "smart_groups".
    Json expected = record.json();
    expected["end"] = Json{{"result", "stopped"}, {"step", "the smart-group creation"}, {"collection", "Ops"},
                           {"reason", "The program was ended during the run."},
                           {"cut_write", {{"collection", "Ops"}, {"kind", "smart_groups"}}}};
    EXPECT_EQ(*replayed, expected);

    // The journal's path is passed to the same read as a finished record's, so callers need not
    // convert it first. The added end supplies the step and the collection.
    const ResumedRun resumed = ResumedRun::read(file);
    EXPECT_EQ(resumed.stopped_step(), "the smart-group creation");
    EXPECT_EQ(resumed.stopped_collection(), "Ops");
    EXPECT_EQ(ResumedRun::write(resumed.entry_for_file(0, Created::smart_groups, "SG_a.json")), Earlier::created);
    EXPECT_EQ(ResumedRun::write(resumed.entry_for_file(1, Created::smart_groups, "SG_b.json")), Earlier::unknown);
}

// Only a journal whose run never wrote its record counts, by the run's order like the records.
TEST(RunJournal, NewestRunRecord_TakesTheJournalOfARunEndedAtOnce)
{
    TemporaryFolder folder;
    const fs::path logs = folder.path() / "logs";
    RecordFile stopped;
    stopped.record.end_stopped("the smart-group creation", "", "Refused.");
    stopped.write(logs, "2026-12-15_11-41-30.json");
    fs::create_directories(logs);
    {
        engine::RunJournal journal(logs / "2026-12-15_11-41-30_2.journal");
        RunRecord ended_at_once;
        // The same second as the record: the run's number within it decides.
        ended_at_once.set_start("macos", "2026-12-15T11:41:30+01:00");
        // Attached after the start is set, so the start gets into the journal. Without it the run
        // could not be ordered and would be passed over. Both files have the same start here, and
        // "_2" ranks after the name without a number.
        ended_at_once.set_journal([&journal](const Json& change) { journal.append(change); });
        ended_at_once.journal_step("the fileset, profile and deployment pass");
    }
    EXPECT_EQ(engine::newest_run_record(logs), logs / "2026-12-15_11-41-30_2.journal");
}

// --- Records and journals as outside input -------------------------------------------------

// A record or journal that is no regular file is refused by name before it is opened, and
// passed over when the newest record is looked for ("--resume last").
class OddRecordTest : public ::testing::TestWithParam<test_support::OddFileCase> {};

// The refusal compares the full message, so it covers the path, the description of the odd type
// and the closing word for what was expected. The .journal path is still introduced as "The run
// record"; only the end of the sentence changes with the extension.
TEST_P(OddRecordTest, RefusedByNameBeforeReading_PassedOverAsTheNewest)
{
    TemporaryFolder folder;
    const fs::path logs = folder.path() / "logs";
    RecordFile stopped;
    stopped.record.end_stopped("the smart-group creation", "", "Refused.");
    const fs::path older = stopped.write(logs, "2026-12-15_11-41-30.json");
    for (const char* name : {"2026-12-15_11-41-31.json", "2026-12-15_11-41-32.journal"}) {
        SCOPED_TRACE(name);
        const fs::path odd = logs / name;
        test_support::make_odd_file(odd, GetParam().kind);
        const std::string kind = std::string(name).ends_with(".json") ? "run record" : "journal";
        EXPECT_EQ(refusal([&] { ResumedRun::read(odd); }),
                  "The run record " + odd.string() + " " + GetParam().described + ", not a " + kind + ".");
        // The odd file of the first pass stays in the folder, so the second pass has to skip two
        // of them. Both names are later than the regular record, and opening a FIFO here would
        // leave the search waiting.
        EXPECT_EQ(engine::newest_run_record(logs), older);
    }
}

// The case's name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Kinds, OddRecordTest, ::testing::ValuesIn(test_support::odd_file_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResumedRun, RecordOrJournalPastTheSizeLimit_RefusedWhileReading)
{
    TemporaryFolder folder;
    for (const char* name : {"2026-12-15_11-41-30.json", "2026-12-15_11-41-30.journal"}) {
        SCOPED_TRACE(name);
        const fs::path file = folder.path() / name;
        write_file(file, "");
        // That is 67,108,865 bytes, one more than 64 MiB. The file must exist before it can be
        // resized, hence the empty write above. Its content would not parse either, so the test
        // looks for the words about the size to be sure which reason was given.
        fs::resize_file(file, 64ull * 1024 * 1024 + 1); // sparse: nothing to write
        EXPECT_NE(refusal([&] { ResumedRun::read(file); }).find(" is larger than 64 MiB"), std::string::npos);
    }
}

// A member of another type than the record's form gives refuses the resume, naming it: read as
// "nothing created", each would have the resumed run create its objects again.
TEST(ResumedRun, IllTypedMember_RefusesTheResumeNamingIt)
{
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        const char* member; // "" when the record must still be resumed
    };
    // Each expected text names the member by its JSON pointer, with list indexes from 0, then the
    // type found and the type wanted. The type found is general: -4 and 1.5 are both "a number",
    // and what makes them wrong shows only in "a whole number from 0".
    const std::vector<Case> cases{
        {"well formed", [](Json&) {}, ""},
        {"smart groups an object", [](Json& r) { r["collections"][0]["smart_groups"] = {{"a", 1}}; },
         "its member /collections/0/smart_groups is an object, where a list belongs"},
        {"profiles text", [](Json& r) { r["collections"][0]["profiles"] = "x"; },
         "its member /collections/0/profiles is text, where a list belongs"},
        {"fileset group a list", [](Json& r) { r["collections"][0]["fileset_group"] = Json::array(); },
         "its member /collections/0/fileset_group is a list, where an object or null belongs"},
        {"sent as text",
         [](Json& r) { r["collections"][0]["smart_groups"] = {{{"file", "SG.json"}, {"sent", "yes"}}}; },
         "its member /collections/0/smart_groups/0/sent is text, where true or false belongs"},
        {"entry a number", [](Json& r) { r["collections"][0]["queries"] = {5}; },
         "its member /collections/0/queries/0 is a number, where an object belongs"},
        {"field name a number",
         [](Json& r) { r["collections"][0]["custom_fields"] = {{{"field_name", 5}, {"new_field_name", "cf_1"}}}; },
         "its member /collections/0/custom_fields/0/field_name is a number, where text belongs"},
        {"existing field not true or false",
         [](Json& r) {
             r["collections"][0]["custom_fields"] = {{{"field_name", "cf_1"}, {"new_field_name", "cf_1"}, {"existing", 1}}};
         },
         "its member /collections/0/custom_fields/0/existing is a number, where true or false belongs"},
        {"id true", [](Json& r) { r["collections"][0]["query_group"] = {{"name", "Q"}, {"sent", true}, {"id", true}}; },
         "its member /collections/0/query_group/id is true or false, where text or a whole number from 0 or null belongs"},
        {"parent id a fraction",
         [](Json& r) { r["collections"][0]["move"] = {{"parent_id", 1.5}, {"items", Json::array()}}; },
         "its member /collections/0/move/parent_id is a number, where text or a whole number from 0 or null belongs"},
        {"id below 0",
         [](Json& r) { r["collections"][0]["profiles"] = {{{"file", "P.mobileconfig"}, {"id", -4}}}; },
         "its member /collections/0/profiles/0/id is a number, where text or a whole number from 0 or null belongs"},
        {"taken over a list", [](Json& r) { r["collections"][0]["resumed"] = Json::array(); },
         "its member /collections/0/resumed is a list, where an object belongs"},
        {"taken over profiles an object", [](Json& r) { r["collections"][0]["resumed"] = {{"profiles", {{"a", 1}}}}; },
         "its member /collections/0/resumed/profiles is an object, where a list belongs"},
        {"collection a number", [](Json& r) { r["collections"][0] = 5; },
         "its member /collections/0 is a number, where an object belongs"},
        {"pack size text", [](Json& r) { r["packs"][0]["size"] = "15"; },
         "its member /packs/0/size is text, where a whole number from 0 belongs"},
        {"saved names numbers", [](Json& r) { r["saved_field_names"] = {1}; },
         "its member /saved_field_names/0 is a number, where text belongs"},
        {"end text", [](Json& r) { r["end"] = "stopped"; },
         "its member /end is text, where an object or null belongs"},
        {"server a list", [](Json& r) { r["server"] = Json::array(); },
         "its member /server is a list, where text belongs"},
        {"every member ill-typed",
         [](Json& r) {
             // Eleven members are wrong at once, seven that should be lists and four that should
             // be objects, but the message names one. Custom fields come first, so the order of
             // the checks is part of what this case fixes.
             for (const char* kind : {"custom_fields", "custom_field_saves", "smart_groups", "filesets", "profiles",
                                      "queries", "dashboards"})
                 r["collections"][0][kind] = 1;
             for (const char* kind : {"fileset_group", "move", "deployment", "query_group"})
                 r["collections"][0][kind] = Json::array();
         },
         "its member /collections/0/custom_fields is a number, where a list belongs"},
    };
    TemporaryFolder folder;
    RecordFile stopped;
    stopped.record.end_stopped("the smart-group creation", "Device Health", "Refused.");
    const Json original = stopped.record.json();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case. Changing the original would carry the damage on, and the
        // next case would be refused for a member it did not touch.
        Json record = original;
        c.change(record);
        const fs::path file = folder.path() / "record.json";
        write_file(file, record.dump(2));
        const std::string refused = refusal([&] { ResumedRun::read(file); });
        if (std::string(c.member).empty())
            EXPECT_EQ(refused, "");
        else
            EXPECT_EQ(refused, "The run record " + file.string() + " cannot be resumed: " + c.member +
                                   ". It was changed since the run wrote it; upload without resuming.");
    }
}

// An identifier beyond 64 bits in a record or a journal is refused, never read as a rounded
// floating-point number that the resumed run would send on.
TEST(ResumedRun, WholeNumberBeyond64Bits_RefusesTheResume)
{
    TemporaryFolder folder;
    RecordFile stopped;
    stopped.record.sent(0, Created::query_group, {{"name", "Device Health"}});
    stopped.record.answered(0, Created::query_group, {{"id", 7}});
    stopped.record.end_stopped("the inventory query and dashboard pass", "Device Health", "Refused.");
    // The edit is made in the text because the number to put in, 18446744073709551616, is 2 to the
    // power of 64, one more than the largest unsigned 64-bit value. Set through Json, it could not
    // be written as a whole number.
    std::string text = stopped.record.text();
    const std::string id = "\"id\": 7";
    // Guards the replacement below: if the record were written with other spacing, the search
    // would find nothing and replace would throw, which says less than this failure does.
    ASSERT_NE(text.find(id), std::string::npos);
    text.replace(text.find(id), id.size(), "\"id\": 18446744073709551616");
    const fs::path file = folder.path() / "record.json";
    write_file(file, text);
    EXPECT_EQ(refusal([&] { ResumedRun::read(file); }),
              "The run record " + file.string() +
                  " cannot be read as a run record: it holds the whole number 18446744073709551616, too large to be "
                  "kept exactly.");

    const fs::path journal_path = folder.path() / "2026-12-15_11-41-30.journal";
    {
        engine::RunJournal journal(journal_path);
        RunRecord record;
        record.set_journal([&journal](const Json& change) { journal.append(change); });
        record.add_collection("Device Health", "Device Health.zip");
    }
    std::ofstream(journal_path, std::ios::app)
        << R"({"at": "/collections/0/query_group", "value": {"sent": true, "answered": true, "id": 18446744073709551616}})"
        << "\n";
    EXPECT_EQ(refusal([&] { ResumedRun::read(journal_path); }),
              "The run record " + journal_path.string() +
                  " cannot be read as a journal: its line 3 holds the whole number 18446744073709551616, too large "
                  "to be kept exactly.");
}

// A journal's change goes only where the program's changes go; one past the end of a list is
// refused with its line, never filled up to its index.
TEST(RunJournal, ChangePastTheEndOfAList_RefusedNamingTheLine)
{
    struct Case {
        const char* name;
        std::string line;
        const char* refusal; // "" when read
    };
    // The journal has one collection before the added line, so index 1 is the next place and "-"
    // means the same in a JSON pointer. A missing member on the way, like "resumed", is created.
    // Index 999999999 would need a billion filled places, and the 23-digit one fits no 64-bit
    // integer, so both are refused as past the end.
    const std::vector<Case> cases{
        {"next collection", R"({"at": "/collections/1", "value": {"name": "Ops"}})", ""},
        {"next with a dash", R"({"at": "/collections/-", "value": {"name": "Ops"}})", ""},
        {"new taken-over list", R"({"at": "/collections/0/resumed/profiles/0", "value": {"file": "a"}})", ""},
        {"index far past the end", R"({"at": "/collections/999999999", "value": {"name": "x"}})",
         "holds on its line 3 a change no run of this program writes: it writes to /collections/999999999, past "
         "the end of a list"},
        {"index too long to count", R"({"at": "/collections/99999999999999999999999", "value": 1})",
         "holds on its line 3 a change no run of this program writes: it writes to "
         "/collections/99999999999999999999999, past the end of a list"},
        {"inside a single value", R"({"at": "/server/name", "value": 1})",
         "holds on its line 3 a change no run of this program writes: it writes to /server/name, inside a single "
         "value"},
        {"not a pointer", R"({"at": "collections", "value": 1})",
         "holds on its line 3 a change no run of this program writes: \"collections\" is no JSON pointer"},
        {"at not text", R"({"at": 5, "value": 1})",
         "holds on its line 3 a change no run of this program writes: it is no change of a run record"},
        {"record replaced by a list", R"({"at": "", "value": []})",
         "makes no run record: its first change replaces the record with something else"},
        // Read here; the record's form is checked when the resume reads it. Filling in its end
        // once read used to add members around a reference into the record.
        {"record replaced by an object without collections", R"({"at": "", "value": {"kind": "x"}})", ""},
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.path() / "2026-12-15_11-41-30.journal";
        {
            engine::RunJournal journal(file);
            RunRecord record;
            record.set_journal([&journal](const Json& change) { journal.append(change); });
            record.add_collection("Device Health", "Device Health.zip");
        }
        std::ofstream(file, std::ios::app) << c.line << "\n";
        std::string problem;
        // Unlike ResumedRun::read, this does not throw for a bad change: it returns nothing and
        // puts the reason into the text passed in. The reason leaves out the file's name, and it
        // stays empty when the journal could be read.
        const std::optional<Json> replayed = engine::record_from_journal(file, &problem);
        EXPECT_EQ(problem, c.refusal);
        EXPECT_EQ(replayed.has_value(), std::string(c.refusal).empty());
    }
}

} // namespace
