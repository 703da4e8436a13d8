// Whether the staged packs were uploaded to the typed server before: only the newest run that
// reached the server counts, and only when it completed there, or stopped there after creating
// something, with exactly these packs (names, sizes and SHA-256). A record that cannot be read as
// the program wrote it matches nothing.
#include "engine/packs/pack_files.h"
#include "engine/record/earlier_run.h"
#include "engine/record/run_record.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using engine::RunRecord;
using test_support::TemporaryFolder;
using test_support::write_file;

namespace {

// Lower case matters here: one row types "ZT.Example.ORG" against a record that holds this
// spelling and expects a match, which shows that server names are compared without regard to case.
const std::string server = "zt.example.org";
// A std::map iterates in key order, so *packs.begin() is Printers.zip although Wi-Fi.zip is
// written first. The cases that stage a single pack rely on that, and leave Wi-Fi.zip as the
// missing one.
const std::map<std::string, std::string> packs = {{"Wi-Fi.zip", "PK the Wi-Fi pack"},
                                                  {"Printers.zip", "PK the printers pack"}};

enum class Ended { completed, stopped, preflight_problems };

// Neither subfolder is created here. stage() makes downloads and write_record() makes logs, so a
// case that calls neither hands the lookup two paths that do not exist.
struct Folders {
    TemporaryFolder base;
    fs::path logs() const { return base.path() / "logs"; }
    fs::path downloads() const { return base.path() / "downloads"; }
};

// Files are added or overwritten but not removed, so a second call with more packs extends what is
// already staged.
void stage(const Folders& folders, const std::map<std::string, std::string>& staged)
{
    fs::create_directories(folders.downloads());
    for (const auto& [name, bytes] : staged)
        write_file(folders.downloads() / name, bytes);
}

// The record of a run over the packs as they are staged now, as the run driver writes it.
RunRecord record_of_staged(const Folders& folders, Ended ended, const std::string& record_server = server,
                           const std::string& kind = "run")
{
    RunRecord record(kind);
    record.set_start("macos", "2026-12-15T11:41:30+01:00");
    record.set_server(record_server);
    // The loop goes over the fixed pack names, not over the folder. A pack that is not staged is
    // skipped, so an empty downloads folder gives a record without packs. Size and hash are read
    // from disk at this moment, so the packs must be staged first and changed only afterwards.
    for (const auto& [name, bytes] : packs) {
        const fs::path staged = folders.downloads() / name;
        if (fs::exists(staged))
            record.add_pack(name, fs::file_size(staged), engine::file_sha256(staged));
    }
    // The stopped ending has no status and no created object, so even the lookup that accepts
    // stopped runs finds nothing to report in such a record.
    if (ended == Ended::completed)
        record.end_completed();
    else if (ended == Ended::stopped)
        record.end_stopped("the smart-group creation", "", "The server answered 500.");
    else
        record.end_preflight_problems({});
    return record;
}

// The text is written as given, which lets cases store broken JSON. record_of_staged() gives all
// its records the same start, so a case with several records sets their order through the stamp in
// the file name.
fs::path write_record(const Folders& folders, const std::string& stamp, const std::string& text)
{
    fs::create_directories(folders.logs());
    const fs::path file = folders.logs() / (stamp + ".json");
    write_file(file, text);
    return file;
}

// Stages every pack, keeps the record of a completed run over them, then changes what is staged
// with change: the record no longer tells of the packs as they are.
std::optional<fs::path> completed_then_staged_changed(const Folders& folders,
                                                      const std::function<void(const fs::path& downloads)>& change)
{
    stage(folders, packs);
    // The text must be taken before change runs. record_of_staged() measures the files as they
    // are, so taking it later would describe the changed packs and the case would match.
    const std::string text = record_of_staged(folders, Ended::completed).text();
    change(folders.downloads());
    write_record(folders, "2026-12-15_11-41-30", text);
    // Returning the empty optional here lets a row pass this call straight on as its own result,
    // meaning that no record should match.
    return std::nullopt;
}

// arrange returns the path it expects to be found, so a row checks both that there is a match and
// which record it is. Rows leave typed_server out unless the typed name matters.
struct MatchCase {
    const char* name;
    // Stages packs and writes records; returns the record that should match, or nothing.
    std::function<std::optional<fs::path>(const Folders&)> arrange;
    std::string typed_server = server;
};

const MatchCase cases[] = {
    {"same packs, same server",
     [](const Folders& folders) {
         stage(folders, packs);
         // std::optional(...) deduces the return type from the path. The rows that only return
         // std::nullopt have to spell the type out, because std::nullopt alone does not tell it.
         return std::optional(write_record(folders, "2026-12-15_11-41-30",
                                           record_of_staged(folders, Ended::completed).text()));
     }},
    {"server typed in other letter case",
     [](const Folders& folders) {
         stage(folders, packs);
         return std::optional(write_record(folders, "2026-12-15_11-41-30",
                                           record_of_staged(folders, Ended::completed).text()));
     },
     "ZT.Example.ORG"},
    {"other server",
     [](const Folders& folders) -> std::optional<fs::path> {
         // Packs, end and stamp are those of the first row. The record's server differs by one
         // character from the typed one, so the server name alone decides.
         stage(folders, packs);
         write_record(folders, "2026-12-15_11-41-30",
                      record_of_staged(folders, Ended::completed, "zt2.example.org").text());
         return std::nullopt;
     }},
    {"other size",
     [](const Folders& folders) {
         return completed_then_staged_changed(folders, [](const fs::path& downloads) {
             // The pack grows from 17 to 24 bytes, so the sizes in the record and on disk differ.
             write_file(downloads / "Wi-Fi.zip", "PK the Wi-Fi pack, grown");
         });
     }},
    {"same size, other content",
     [](const Folders& folders) {
         // Only the last letter changes, from k to K. The size stays 17 bytes and the name stays
         // the same, so the SHA-256 is the one thing left that can tell the packs apart.
         return completed_then_staged_changed(
             folders, [](const fs::path& downloads) { write_file(downloads / "Wi-Fi.zip", "PK the Wi-Fi pacK"); });
     }},
    {"a pack more staged",
     [](const Folders& folders) -> std::optional<fs::path> {
         // The record is made while only Printers.zip is staged, and Wi-Fi.zip is added
         // afterwards. Each recorded pack still matches its file, so the lookup must also notice a
         // staged pack that the record does not list.
         stage(folders, {*packs.begin()});
         const std::string text = record_of_staged(folders, Ended::completed).text();
         stage(folders, packs);
         write_record(folders, "2026-12-15_11-41-30", text);
         return std::nullopt;
     }},
    {"a pack less staged",
     [](const Folders& folders) {
         // This is the opposite direction: what is still staged matches the record, but the record
         // lists one pack more.
         return completed_then_staged_changed(folders,
                                              [](const fs::path& downloads) { fs::remove(downloads / "Wi-Fi.zip"); });
     }},
    {"a pack renamed",
     [](const Folders& folders) {
         // A rename keeps size and hash, so this row fails if packs are compared by content alone.
         return completed_then_staged_changed(folders, [](const fs::path& downloads) {
             fs::rename(downloads / "Wi-Fi.zip", downloads / "WiFi.zip");
         });
     }},
    {"stopped run (a resume is offered instead)",
     [](const Folders& folders) -> std::optional<fs::path> {
         stage(folders, packs);
         write_record(folders, "2026-12-15_11-41-30", record_of_staged(folders, Ended::stopped).text());
         return std::nullopt;
     }},
    {"stopped run newer than a completed one",
     [](const Folders& folders) -> std::optional<fs::path> {
         stage(folders, packs);
         write_record(folders, "2026-12-15_11-41-30", record_of_staged(folders, Ended::completed).text());
         // The name with "_2" sorts after the one without it, also with the extension, since "."
         // comes before "_" in ASCII. The completed run below it must not be found, because the
         // search ends at the newest run that reached the server.
         write_record(folders, "2026-12-15_11-41-30_2", record_of_staged(folders, Ended::stopped).text());
         return std::nullopt;
     }},
    {"completed run, then a run that sent nothing and a plan",
     [](const Folders& folders) {
         stage(folders, packs);
         const fs::path completed =
             write_record(folders, "2026-12-15_11-41-30", record_of_staged(folders, Ended::completed).text());
         // Both later records name the same packs and server as the completed one. The lookup has
         // to step over them, since neither a run that ended at its preflight nor a plan uploaded
         // anything, and still return the older path.
         write_record(folders, "2026-12-15_12-00-00", record_of_staged(folders, Ended::preflight_problems).text());
         RunRecord plan = record_of_staged(folders, Ended::completed, server, "plan");
         plan.end_planned();
         write_record(folders, "2026-12-15_12-10-00", plan.text());
         return std::optional(completed);
     }},
    {"no record", [](const Folders& folders) -> std::optional<fs::path> {
         // stage() makes only the downloads folder, so the logs folder is missing here while the
         // packs are present.
         stage(folders, packs);
         return std::nullopt;
     }},
    {"no logs folder, nothing staged", [](const Folders&) -> std::optional<fs::path> { return std::nullopt; }},
    {"record that is not JSON",
     [](const Folders& folders) -> std::optional<fs::path> {
         stage(folders, packs);
         // The text breaks off before its closing braces, after the part that says the run
         // completed. What can be read up to there must not count.
         write_record(folders, "2026-12-15_11-41-30", "{\"kind\": \"run\", \"end\": {\"result\": \"completed\"");
         return std::nullopt;
     }},
    {"record with a size of the wrong type",
     [](const Folders& folders) -> std::optional<fs::path> {
         stage(folders, packs);
         Json record = Json::parse(record_of_staged(folders, Ended::completed).text());
         // The size keeps its digits and becomes a JSON string. The value still agrees with the
         // file, so only a check of the type turns this record down.
         record["packs"][0]["size"] = std::to_string(record["packs"][0]["size"].get<std::uintmax_t>());
         write_record(folders, "2026-12-15_11-41-30", record.dump());
         return std::nullopt;
     }},
    {"record naming one pack twice",
     [](const Folders& folders) -> std::optional<fs::path> {
         stage(folders, {*packs.begin()});
         Json record = Json::parse(record_of_staged(folders, Ended::completed).text());
         // One pack is staged and its entry is doubled. Both entries match the staged file, so a
         // lookup that checked entry by entry without counting names would accept the record.
         record["packs"].push_back(record["packs"][0]);
         write_record(folders, "2026-12-15_11-41-30", record.dump());
         return std::nullopt;
     }},
    {"record of a run with no packs, nothing staged",
     [](const Folders& folders) -> std::optional<fs::path> {
         // Here the record and the folder agree, as both hold no packs. Two empty sets must still
         // not count as an earlier upload.
         fs::create_directories(folders.downloads());
         write_record(folders, "2026-12-15_11-41-30", record_of_staged(folders, Ended::completed).text());
         return std::nullopt;
     }},
    {"record that is a FIFO",
     [](const Folders& folders) -> std::optional<fs::path> {
         stage(folders, packs);
         fs::create_directories(folders.logs());
         // Opening a FIFO for reading normally blocks until something opens it for writing. A
         // lookup that opened the record without looking at its file type first could hang the
         // test instead of failing it.
         test_support::make_odd_file(folders.logs() / "2026-12-15_11-41-30.json", test_support::OddFile::fifo);
         return std::nullopt;
     }},
    {"staged pack that is a FIFO",
     [](const Folders& folders) {
         // The record is finished while Wi-Fi.zip is still a plain file. Only the lookup meets the
         // FIFO, and it must not try to hash it, for the same blocking reason.
         return completed_then_staged_changed(folders, [](const fs::path& downloads) {
             fs::remove(downloads / "Wi-Fi.zip");
             test_support::make_odd_file(downloads / "Wi-Fi.zip", test_support::OddFile::fifo);
         });
     }},
};

} // namespace

TEST(CompletedUploadOfStagedPacks, Table_MatchesOnlyTheNewestCompletedRunOfTheseExactPacksOnThisServer)
{
    for (const MatchCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Each row gets a folder of its own, so records and packs of one row cannot affect the
        // next.
        const Folders folders;
        const std::optional<fs::path> expected = test.arrange(folders);

        const std::optional<engine::EarlierUpload> earlier =
            engine::completed_upload_of_staged_packs(folders.logs(), test.typed_server, folders.downloads());

        // The assertion guards the dereference of expected below. When it fails it leaves the
        // whole test, so the rows after it do not run.
        ASSERT_EQ(earlier.has_value(), expected.has_value());
        if (earlier) {
            EXPECT_EQ(earlier->record, *expected);
            // The start is shown as the record has it, "2026-12-15T11:41:30+01:00", with a blank
            // for the T and without the offset. The hour is not converted to another time zone.
            EXPECT_EQ(earlier->started, "2026-12-15 11:41:30");
        }
    }
}

TEST(SecondCopiesLines, WarningNamesServerRunAndRecord_RefusalSaysNothingWasSentAndHowToGoOn)
{
    // The value is put together by hand and no such file is made, so both lines have to come from
    // these fields. The server name is passed to the warning separately.
    const engine::EarlierUpload earlier{fs::path("/base/cache/logs/2026-12-15_11-41-30.json"), "2026-12-15 11:41:30",
                                          true, {}};

    EXPECT_EQ(engine::second_copies_warning(earlier, "zt.example.org"),
              "\nWARNING: these packs were uploaded to zt.example.org by the run of 2026-12-15 11:41:30, which "
              "completed (/base/cache/logs/2026-12-15_11-41-30.json). Uploading them again creates a second copy "
              "of every object.");
    EXPECT_EQ(engine::second_copies_refusal(earlier),
              "The upload was refused so as not to create second copies of what the run of 2026-12-15 11:41:30 "
              "created. Nothing was sent to the server. Give --again to upload the same packs again.");
}

// A run asks once its own files are claimed: its journal, newest of all and read back as a run
// stopped at once, is passed over when the run names its record.
TEST(CompletedUploadOfStagedPacks, OwnJournalNewestOfAll_PassedOverWhenTheRunNamesItsRecord)
{
    const Folders folders;
    stage(folders, packs);
    const fs::path completed =
        write_record(folders, "2026-12-15_11-41-30", record_of_staged(folders, Ended::completed).text());
    std::string journal;
    RunRecord running;
    running.set_start("macos", "2026-12-15T12:00:00+01:00");
    // Each change becomes one line of JSON in the string. No end is recorded before the string is
    // written out, so the file looks like that of a run that broke off.
    running.set_journal([&journal](const Json& change) { journal += change.dump() + "\n"; });
    running.set_server(server);
    running.journal_step("the credential checks");
    // Only the journal is written; own_record names a .json file that does not exist. The lookup
    // has to connect the two through the stamp they share.
    write_file(folders.logs() / "2026-12-15_12-00-00.journal", journal);
    const fs::path own_record = folders.logs() / "2026-12-15_12-00-00.json";

    // This first call shows that the journal does hide the completed run. Without it, the second
    // call would also pass if journals were simply ignored.
    EXPECT_FALSE(engine::completed_upload_of_staged_packs(folders.logs(), server, folders.downloads()))
        << "the journal of a run that reached no end is the newest run";
    const std::optional<engine::EarlierUpload> earlier =
        engine::completed_upload_of_staged_packs(folders.logs(), server, folders.downloads(), own_record);
    ASSERT_TRUE(earlier);
    EXPECT_EQ(earlier->record, completed);
}

namespace {

// A stopped run over the staged packs: the smart group it created, and one it sent without an
// answer; the record keeps, apart, a profile taken over from a run before it.
RunRecord stopped_after_creating(const Folders& folders, const std::string& record_server = server,
                                 std::optional<long> status = std::nullopt)
{
    // The record starts out as completed and is ended again as stopped below. The tests expect it
    // to be read as a stopped run, so the later end is the one that counts.
    RunRecord record = record_of_staged(folders, Ended::completed, record_server);
    record.add_collection("Printers", "Printers.zip");
    record.add_collection("Wi-Fi", "Wi-Fi.zip");
    record.resumed(1, engine::Created::profiles,
                   Json{{"file", "Office.mobileconfig"}, {"sent", true}, {"answered", true}, {"id", 3}});
    // The first smart group gets its answer with an id and counts as created. The second is sent
    // and stays unanswered, so it must not appear among the created objects.
    record.sent(1, engine::Created::smart_groups, Json{{"file", "SG_a.json"}, {"name", "Low Battery"}});
    record.answered(1, engine::Created::smart_groups, Json{{"id", 80001}});
    record.sent(1, engine::Created::smart_groups, Json{{"file", "SG_b.json"}, {"name", "No Answer"}});
    record.end_stopped("the smart-group creation", "Wi-Fi", "The server answered 500.", status);
    return record;
}

} // namespace

TEST(EarlierUploadOfStagedPacks, StoppedRunOfThesePacksOnThisServer_MatchesWithWhatItCreated)
{
    struct Case {
        const char* name;
        std::function<RunRecord(const Folders&)> record;
        std::string typed_server = server;
        std::vector<std::string> created; // empty: no match
    };
    // The first row fixes the order too: the run's own smart group comes before the profile taken
    // over. The smart group is shown by its name, the profile by its file.
    const Case cases[] = {
        {"stopped after creating", [](const Folders& folders) { return stopped_after_creating(folders); },
         "ZT.example.org", {"the smart group \"Low Battery\"", "the profile \"Office.mobileconfig\""}},
        {"other server", [](const Folders& folders) { return stopped_after_creating(folders, "zt2.example.org"); },
         server, {}},
        {"stopped before creating anything",
         [](const Folders& folders) { return record_of_staged(folders, Ended::stopped); }, server, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Folders folders;
        stage(folders, packs);
        const fs::path file = write_record(folders, "2026-12-15_11-41-30", test.record(folders).text());

        const std::optional<engine::EarlierUpload> earlier =
            engine::earlier_upload_of_staged_packs(folders.logs(), test.typed_server, folders.downloads());

        ASSERT_EQ(earlier.has_value(), !test.created.empty());
        // This holds for each row, matching or not, because none of these records has a completed
        // end.
        EXPECT_FALSE(engine::completed_upload_of_staged_packs(folders.logs(), test.typed_server, folders.downloads()))
            << "a stopped run is offered for resuming, not as a completed one";
        if (!earlier)
            continue;
        EXPECT_EQ(earlier->record, file);
        EXPECT_FALSE(earlier->completed);
        std::vector<std::string> created;
        for (const engine::CreatedObject& object : earlier->created)
            created.push_back(object.shown);
        EXPECT_EQ(created, test.created);
    }
}

TEST(SecondCopiesLines, StoppedRun_WarningNamesItsStartRecordAndCountAndTheResume)
{
    // The seven objects are default-made, since the texts use only how many there are.
    engine::EarlierUpload earlier{fs::path("/base/cache/logs/2026-12-15_11-41-30.json"), "2026-12-15 11:41:30",
                                    false, std::vector<engine::CreatedObject>(7)};

    EXPECT_EQ(engine::second_copies_warning(earlier, "zt.example.org"),
              "\nWARNING: the run of 2026-12-15 11:41:30 stopped part-way on zt.example.org with these packs "
              "(/base/cache/logs/2026-12-15_11-41-30.json) after creating 7 objects. Uploading them again creates "
              "those a second time; `main_app --resume last` (Resume in the window) takes over from it instead.");
    EXPECT_EQ(engine::second_copies_refusal(earlier),
              "The upload was refused so as not to create again the 7 objects that the run of 2026-12-15 11:41:30 "
              "created before it stopped. Nothing was sent to the server. Give --resume last to take over from it, "
              "or --again to upload the same packs again.");
    // One object checks the singular. The full stop and blank in the searched text make "1
    // objects" fail.
    earlier.created.resize(1);
    EXPECT_NE(engine::second_copies_warning(earlier, "zt.example.org").find(" after creating 1 object. "),
              std::string::npos);
}

// A run that stopped on an object gone from the server cannot be resumed past it: the warning
// and the refusal do not point to a resume.
TEST(SecondCopiesLines, StoppedOnAnAnswerAResumeMeetsAgain_NoResumeOffered)
{
    struct Case {
        std::optional<long> status;
        bool resume_helps;
    };
    // Without a status, or with 500, a resume may get further. 404 (not found) and 410 (gone)
    // would meet the resume again, so resume_helps must be false for them.
    for (const Case c : {Case{std::nullopt, true}, Case{500, true}, Case{404, false}, Case{410, false}}) {
        SCOPED_TRACE(c.status ? std::to_string(*c.status) : "no status");
        const Folders folders;
        stage(folders, packs);
        // The status goes through the written file and back, so this also checks that it is stored
        // in the record and read from it.
        write_record(folders, "2026-12-15_11-41-30", stopped_after_creating(folders, server, c.status).text());
        const std::optional<engine::EarlierUpload> earlier =
            engine::earlier_upload_of_staged_packs(folders.logs(), server, folders.downloads());
        ASSERT_TRUE(earlier);
        EXPECT_EQ(earlier->resume_helps, c.resume_helps);
        // Both texts must agree with the flag: "--resume last" appears in each when a resume helps
        // and in neither when it does not.
        for (const std::string& line :
             {engine::second_copies_warning(*earlier, server), engine::second_copies_refusal(*earlier)})
            EXPECT_EQ(line.find("--resume last") != std::string::npos, c.resume_helps) << line;
    }
}
