// The fileset imports and profile uploads a stopped run sent without an answer, settled by the
// server's payload list as the real server gives it: objects with only "id", "name" and
// "parent_id". A write the list cannot settle is "unknown": sent again and announced.
#include "engine/record/resumed_payloads.h"
#include "engine/record/resumed_run.h"
#include "engine/record/run_record.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using engine::Created;
using engine::Earlier;
using engine::ResumedRun;
using engine::RunRecord;
using test_support::TemporaryFolder;
using test_support::write_file;

namespace {

Json payload(long long id, const std::string& name, const Json& parent_id = nullptr)
{
    return Json{{"id", id}, {"name", name}, {"parent_id", parent_id}};
}

// A run of two collections stopped inside the import of two.fileset into the group it named
// "Device Health 1" (one.fileset got its answer). Its profile uploads without an answer:
// p.mobileconfig, when the server had payload 12 of that name, and old.mobileconfig, recorded
// by a version that kept no names. The second collection's upload of p.mobileconfig got 30.
class SettledByName : public ::testing::Test {
protected:
    void SetUp() override
    {
        RunRecord record;
        record.set_start("macos", "2026-12-15T11:41:30+01:00");
        record.set_server("Zenthora.Example.com");
        record.add_pack("Device Health.zip", 10, std::string(64, '0'));
        record.add_collection("Device Health", "Device Health.zip");
        record.add_collection("Dock", "Device Health.zip");
        record.sent(1, Created::profiles, {{"file", "p.mobileconfig"}, {"named_alike_before", {12}}});
        record.answered(1, Created::profiles, {{"id", 30}});
        record.note(0, Created::fileset_group, {{"name", "Device Health 1"}, {"id", nullptr}});
        record.sent(0, Created::filesets, {{"file", "one.fileset"}});
        record.answered(0, Created::filesets, {{"id", "1042"}});
        record.sent(0, Created::filesets, {{"file", "two.fileset"}});
        record.sent(0, Created::profiles, {{"file", "p.mobileconfig"}, {"named_alike_before", {12}}});
        record.sent(0, Created::profiles, {{"file", "old.mobileconfig"}, {"payload_uuid", "0a1b"}});
        record.end_stopped("the fileset, profile and deployment pass", "Device Health", "No answer.");
        file_ = folder_.path() / "2026-12-15_11-41-30.json";
        write_file(file_, record.text());
    }

    ResumedRun with_payloads(const Json& payloads) const
    {
        ResumedRun resumed = ResumedRun::read(file_);
        resumed.set_server_lists(Json{{"results", payloads}}, Json::array());
        return resumed;
    }

    TemporaryFolder folder_;
    fs::path file_;
};

struct SettleCase {
    const char* title;
    Created kind;
    const char* file;
    Json payloads;
    Earlier expected;
    Json id; // the id taken over, or null
};

TEST_F(SettledByName, UnansweredUploads_SettledByNameAndParentOrAnnounced)
{
    const Json group = payload(1041, "Device Health 1");
    const Json one = payload(1042, "one.fileset", 1041);
    const Json two = payload(1043, "two.fileset", 1041);
    const SettleCase cases[] = {
        {"profile: the one new payload of its name", Created::profiles, "p.mobileconfig",
         {payload(12, "p.mobileconfig"), payload(30, "p.mobileconfig"), payload(31, "p.mobileconfig")},
         Earlier::created, 31},
        {"profile: found by name whatever else the list holds", Created::profiles, "p.mobileconfig",
         {group, one, payload(31, "p.mobileconfig"), payload(40, "Wifi.mobileconfig")}, Earlier::created, 31},
        {"profile: two new of its name", Created::profiles, "p.mobileconfig",
         {payload(12, "p.mobileconfig"), payload(31, "p.mobileconfig"), payload(32, "p.mobileconfig")},
         Earlier::unknown, nullptr},
        // The server may have named it otherwise (by its display name): not proof it was not made.
        {"profile: no new payload of its name", Created::profiles, "p.mobileconfig",
         {payload(12, "p.mobileconfig"), payload(30, "p.mobileconfig"), payload(31, "P Display Name")},
         Earlier::unknown, nullptr},
        // Its id would go into the move: one that is no whole number cannot be taken over.
        {"profile: the one new payload of its name, its id text", Created::profiles, "p.mobileconfig",
         {payload(12, "p.mobileconfig"), Json{{"id", "31"}, {"name", "p.mobileconfig"}, {"parent_id", nullptr}}},
         Earlier::unknown, nullptr},
        {"profile: the one new payload of its name, its id negative", Created::profiles, "p.mobileconfig",
         {payload(12, "p.mobileconfig"), payload(-31, "p.mobileconfig")}, Earlier::unknown, nullptr},
        {"profile: record without the names seen when sent", Created::profiles, "old.mobileconfig",
         {payload(31, "old.mobileconfig")}, Earlier::unknown, nullptr},
        {"profile: nothing listed", Created::profiles, "p.mobileconfig", Json::array(), Earlier::unknown, nullptr},
        {"fileset: the one unknown payload of its group", Created::filesets, "two.fileset", {group, one, two},
         Earlier::created, "1043"},
        {"fileset: group there, nothing new in it", Created::filesets, "two.fileset", {group, one},
         Earlier::not_sent, nullptr},
        {"fileset: two unknown payloads in its group", Created::filesets, "two.fileset",
         {group, one, two, payload(1044, "stray", 1041)}, Earlier::unknown, nullptr},
        {"fileset: group missing, so nothing imported", Created::filesets, "two.fileset",
         {payload(17, "Device Health"), payload(18, "two.fileset", 17)}, Earlier::not_sent, nullptr},
        {"fileset: two payloads of the group's name", Created::filesets, "two.fileset",
         {group, payload(1050, "Device Health 1"), one, two}, Earlier::unknown, nullptr},
        {"fileset: answered one needs no list", Created::filesets, "one.fileset", Json::array(), Earlier::created,
         "1042"},
    };
    for (const SettleCase& c : cases) {
        SCOPED_TRACE(c.title);
        const ResumedRun resumed = with_payloads(c.payloads);
        Json entry;
        const Earlier earlier = c.kind == Created::profiles ? engine::earlier_profile(resumed, 0, c.file, entry)
                                                            : engine::earlier_fileset(resumed, 0, c.file, entry);
        EXPECT_EQ(earlier, c.expected);
        EXPECT_EQ(entry.value("id", Json()), c.id);
    }
}

// The names this run chooses are those the stopped run chose: the list is read without what
// that run created, known by id, by the group's name, and by being in that group.
TEST_F(SettledByName, PayloadListBefore_LeavesOutWhatTheStoppedRunCreated)
{
    const Json results = Json::array({
        payload(17, "Device Health"),
        payload(1041, "Device Health 1"),
        payload(1042, "one.fileset", 1041),
        payload(1043, "two.fileset", 1041),
        payload(30, "p.mobileconfig"),
        payload(1050, "Someone else's"),
    });
    const Json before = engine::payload_list_before(ResumedRun::read(file_), Json{{"count", 6}, {"results", results}});
    std::vector<long long> ids;
    for (const Json& kept : before["results"])
        ids.push_back(kept["id"].get<long long>());
    EXPECT_EQ(ids, (std::vector<long long>{17, 1050}));
}

} // namespace
