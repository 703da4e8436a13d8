// When a run started, read from the start of its record or journal: the record's own `started`
// member, or the one of the record a journal's first line holds, in UTC, and nothing for anything
// else, without reading past the file's start.
#include "common/input_limits.h"
#include "engine/record/run_journal.h"
#include "engine/record/run_record.h"
#include "engine/record/run_start.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fs = std::filesystem;
using test_support::TemporaryFolder;
using test_support::write_file;

namespace {

// 2026-12-15 10:41:30 UTC.
constexpr std::int64_t ten_forty_one_utc = 1'797'331'290;

// The three accepted texts name one moment: 11:41:30 less its +01:00 offset and 05:41:30 plus the
// five hours of -05:00 both give 10:41:30 UTC, which is what Z states directly. The refused ones
// each break one thing: no offset, a space for the T, month 13 and day 45, or text after the
// offset.
TEST(RunStart, RecordTimes_ReadInUtcOnlyWithTheirOffset)
{
    struct Case {
        const char* text;
        // Nothing is kept apart from 0, which would be a real time, the first second of 1970.
        std::optional<std::int64_t> seconds;
    };
    const Case cases[] = {
        {"2026-12-15T11:41:30+01:00", ten_forty_one_utc},
        {"2026-12-15T05:41:30-05:00", ten_forty_one_utc},
        {"2026-12-15T10:41:30Z", ten_forty_one_utc},
        {"2026-12-15T10:41:30", std::nullopt}, // local time of no known zone
        {"2026-12-15 11:41:30", std::nullopt},
        {"2026-13-45T11:41:30+01:00", std::nullopt},
        {"2026-12-15T11:41:30+01:00 and more", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(engine::utc_seconds(test.text), test.seconds);
    }
}

// The file name's ending decides how the text is read: the same kind of line gives a start as
// a.journal and none as a.json, where `started` sits one level too deep, under `value`.
TEST(RunStart, RecordsAndJournals_StartReadFromTheRightMemberOnly)
{
    struct Case {
        const char* name;
        const char* file;
        std::string text;
        std::optional<std::int64_t> seconds;
    };
    // One member text goes into most cases, so what differs between them is where it stands, not
    // how it is written.
    const std::string started = R"("started": "2026-12-15T11:41:30+01:00")";
    // The cut-off record must still give its start, so the reader cannot require the whole text to
    // parse. The bare number is the right count of seconds and is still refused, because the
    // member must be text.
    const Case cases[] = {
        {"record", "a.json", R"({"kind": "run", "server": "s", )" + started + R"(, "collections": []})",
         ten_forty_one_utc},
        {"record cut off after the member", "a.json", R"({"kind": "run", )" + started + R"(, "collections": [{"na)",
         ten_forty_one_utc},
        {"member of a nested object only", "a.json",
         R"({"kind": "run", "resumed_from": {)" + started + R"(}, "started": ""})", std::nullopt},
        {"member in a list only", "a.json", R"({"kind": "run", "packs": [{)" + started + R"(}]})", std::nullopt},
        {"member that is no text", "a.json", R"({"started": 1797331290})", std::nullopt},
        {"member without an offset", "a.json", R"({"started": "2026-12-15T11:41:30"})", std::nullopt},
        {"record without the member", "a.json", R"({"kind": "run"})", std::nullopt},
        {"not JSON", "a.json", "not JSON", std::nullopt},
        {"journal", "a.journal",
         R"({"at": "", "value": {"kind": "run", )" + started + "}}\n" + R"({"at": "/server", "value": "s"})" + "\n",
         ten_forty_one_utc},
        {"journal whose record is not on its first line", "a.journal",
         "{\"at\": \"/server\", \"value\": \"s\"}\n{\"at\": \"\", \"value\": {" + started + "}}\n", std::nullopt},
        {"journal read as a record", "a.json", R"({"at": "", "value": {)" + started + "}}", std::nullopt},
        {"record read as a journal", "a.journal", "{" + started + "}", std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TemporaryFolder folder;
        write_file(folder.path() / test.file, test.text);
        EXPECT_EQ(engine::run_start_utc(folder.path() / test.file), test.seconds);
    }
}

// Every record in the folder is looked at whenever runs are ordered: only its start is read.
TEST(RunStart, LargeRecord_OnlyItsStartRead)
{
    TemporaryFolder folder;
    const std::string start = R"({"kind": "run", "started": "2026-12-15T11:41:30+01:00", "collections": [)";
    // Past the part read, the rest would not be JSON at all.
    write_file(folder.path() / "large.json", start + std::string(input_limits::max_run_start_bytes, '!'));
    // The file is longer than the limit by the length of `start`, and the member must be found
    // although no valid JSON follows it.
    EXPECT_EQ(engine::run_start_utc(folder.path() / "large.json"), ten_forty_one_utc);
    // A start that lies beyond the part read is not found.
    write_file(folder.path() / "far.json", R"({"server": ")" + std::string(input_limits::max_run_start_bytes, 's') +
                                               R"(", "started": "2026-12-15T11:41:30+01:00"})");
    // The server's value alone fills the limit, so `started` begins beyond it whatever the limit
    // is set to.
    EXPECT_EQ(engine::run_start_utc(folder.path() / "far.json"), std::nullopt);
}

// The files the run itself writes, as it writes them.
TEST(RunStart, RecordAndJournalOfARun_StartRead)
{
    TemporaryFolder folder;
    engine::RunRecord record;
    record.set_start("macos", "2026-12-15T11:41:30+01:00");
    record.set_server("zenthora.example.com");
    write_file(folder.path() / "run.json", record.text());
    {
        engine::RunJournal journal(folder.path() / "run.journal");
        record.set_journal([&journal](const Json& change) { journal.append(change); });
        record.journal_step("the smart-group creation");
        // The callback holds a reference to `journal`, which ends with this block; left in place,
        // a later change to the record would call into a destroyed object.
        record.set_journal({});
    }
    EXPECT_EQ(engine::run_start_utc(folder.path() / "run.json"), ten_forty_one_utc);
    EXPECT_EQ(engine::run_start_utc(folder.path() / "run.journal"), ten_forty_one_utc);
}

class OddStartFileTest : public ::testing::TestWithParam<test_support::OddFileCase> {};

// Nothing here measures time: a read that blocked on such a file would keep the test from ending.
// Both names are tried because records and journals are read differently.
TEST_P(OddStartFileTest, NoStartAndNoWait)
{
    TemporaryFolder folder;
    for (const char* name : {"odd.json", "odd.journal"}) {
        SCOPED_TRACE(name);
        test_support::make_odd_file(folder.path() / name, GetParam().kind);
        EXPECT_EQ(engine::run_start_utc(folder.path() / name), std::nullopt);
    }
}

// GoogleTest builds each test's name from the case's name, so those names must be unique, not
// empty, and made of ASCII letters and digits.
INSTANTIATE_TEST_SUITE_P(Kinds, OddStartFileTest, ::testing::ValuesIn(test_support::odd_file_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
