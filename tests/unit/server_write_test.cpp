#include "engine/base/run_error.h"
#include "engine/passes/run_state.h"
#include "engine/passes/server_write.h"
#include "modules/url_requests.h"
#include "platform/file_io.h"
#include "support/pass_test.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using engine::Created;
using engine::Earlier;
using engine::RunError;
using engine::ServerWrite;
using test_support::FakeAnswer;
namespace endpoints = url_requests::endpoints;

namespace {

const std::string web = "https://zt.example:443/";

// A journal that cannot be written: the run must stop with this very error, not one of its own.
class JournalDown : public std::runtime_error {
public:
    JournalDown() : std::runtime_error("the journal's disk is full") {}
};

// One timeline of what the journal took and what went out, in order.
class ServerWriteTest : public test_support::PassTest {
public:
    void SetUp() override
    {
        add_collection("C");
        run.record.add_collection("C", "C.zip");
        run.record.set_journal([this](const Json& change) { journal(change); });
        timeline.clear();
        rest.on_request = [this](const url_requests::HttpRequest&) { timeline.push_back("server"); };
        admin.on_call = [this](const std::vector<std::string>&, bool) { timeline.push_back("admin tool"); };
    }

    void journal(const Json& change)
    {
        if (journal_down)
            throw JournalDown();
        const Json& value = change.at("value");
        if (!value.is_object() || !value.contains("sent"))
            timeline.push_back("journal");
        else if (value.contains("refused_status"))
            timeline.push_back("journal refused");
        else
            timeline.push_back(value.value("answered", false) ? "journal answered" : "journal sent");
    }

    const Json& entry(Created kind) const
    {
        const Json& entries = run.record.json().at("collections").at(0).at(std::string(engine::record_kind(kind).key));
        return entries.is_array() ? entries.back() : entries;
    }

    fs::path profile_file() const
    {
        const fs::path file = engine::workspace().extracted / "C" / "Wifi.mobileconfig";
        test_support::write_file(file, "<plist/>");
        return file;
    }

    std::vector<std::string> timeline;
    bool journal_down = false;
};

// A send of each kind, with the answer it is given: the path finds the member in it.
struct SendCase {
    const char* name;
    Created kind;
    std::function<Json(ServerWriteTest&, ServerWrite&)> send; // what the write gave, for the record
    std::string sent_to;                                       // "server" or "admin tool"
};

const SendCase send_cases[] = {
    {"post_for_answer", Created::smart_groups,
     [](ServerWriteTest&, ServerWrite& write) {
         return Json{{"id", write.post_for_answer(endpoints::create_smart_group, Json{{"name", "G"}})["id"]}};
     },
     "server"},
    {"post_file_for_answer", Created::profiles,
     [](ServerWriteTest& test, ServerWrite& write) {
         return Json{{"id", write.post_file_for_answer(endpoints::upload_profile, test.profile_file(),
                                                       "Wifi.mobileconfig")["id"]}};
     },
     "server"},
    {"post", Created::deployment,
     [](ServerWriteTest&, ServerWrite& write) {
         return Json{{"body", write.post(endpoints::create_deployment, Json::object()).body}};
     },
     "server"},
    {"post_text", Created::custom_field_saves,
     [](ServerWriteTest&, ServerWrite& write) {
         write.post_text(endpoints::save_custom_fields, "[]");
         return Json::object();
     },
     "server"},
    {"import_fileset", Created::filesets,
     [](ServerWriteTest&, ServerWrite& write) {
         return Json{{"id", write.import_fileset("/packs/a.fileset", "G")}};
     },
     "admin tool"},
};

class ServerWriteSendTest : public ServerWriteTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(ServerWriteSendTest, JournalHasTheWriteBeforeItGoesOut_AndTheAnswerAfter)
{
    const SendCase& c = GetParam();
    rest.answer = [](std::string_view, const Json&) { return FakeAnswer{201, Json{{"id", 7}}}; };
    admin.outputs = {"DETAIL: Fileset imported (Fileset a1 2024-01-01)\n"};
    ServerWrite write(run, 0, c.kind, {{"file", "x"}}, "writing");
    const Json members = c.send(*this, write);
    write.answered(members);
    EXPECT_EQ(timeline, (std::vector<std::string>{"journal sent", c.sent_to, "journal answered"}));
    for (const auto& [key, value] : members.items())
        EXPECT_EQ(entry(c.kind).value(key, Json()), value) << key;
    EXPECT_EQ(entry(c.kind).value("file", Json()), "x");
}

// A write the stopped run sent without an answer that any list settles goes out again, its entry
// marked as one that may now be there twice; one that run never sent is not marked.
TEST_P(ServerWriteSendTest, SentAgainAfterAStoppedRunsUnsettledWrite_EntryMarkedMayExistTwice)
{
    const SendCase& c = GetParam();
    rest.answer = [](std::string_view, const Json&) { return FakeAnswer{201, Json{{"id", 7}}}; };
    admin.outputs = {"DETAIL: Fileset imported (Fileset a1 2024-01-01)\n",
                     "DETAIL: Fileset imported (Fileset a2 2024-01-01)\n"};
    for (const Earlier earlier : {Earlier::unknown, Earlier::not_sent}) {
        SCOPED_TRACE(earlier == Earlier::unknown ? "unsettled" : "never sent");
        ServerWrite write(run, 0, c.kind, {{"file", "x"}}, "writing", earlier);
        write.answered(c.send(*this, write));
        EXPECT_EQ(entry(c.kind).value("may_exist_twice", false), earlier == Earlier::unknown) << entry(c.kind);
    }
}

TEST_P(ServerWriteSendTest, JournalThatCannotBeWritten_NothingGoesOut_ItsErrorStopsTheRun)
{
    const SendCase& c = GetParam();
    journal_down = true;
    EXPECT_THROW(
        {
            ServerWrite write(run, 0, c.kind, {{"file", "x"}}, "writing");
            c.send(*this, write);
        },
        JournalDown);
    EXPECT_TRUE(rest.requests.empty());
    EXPECT_TRUE(admin.calls.empty());
}

// A plan writes by the same path: the record takes the write as planned, nothing goes out, and
// the pass reads "new" where the server would give an id.
TEST_P(ServerWriteSendTest, Plan_RecordsThePlannedWrite_SendsNothing_AnswerRecordsNothing)
{
    const SendCase& c = GetParam();
    run.planning = true;
    ServerWrite write(run, 0, c.kind, {{"file", "x"}}, "writing");
    const Json members = c.send(*this, write);
    write.answered(members);
    EXPECT_EQ(timeline.size(), 1u) << "the planned entry only, nothing sent, no answer";
    EXPECT_TRUE(rest.requests.empty());
    EXPECT_TRUE(admin.calls.empty());
    if (members.contains("id")) {
        EXPECT_EQ(members["id"], "new");
    }
    const bool gets_id = c.kind != Created::deployment && c.kind != Created::custom_field_saves;
    Json expected{{"file", "x"}};
    if (gets_id)
        expected["id"] = "new";
    expected["sent"] = false;
    expected["answered"] = false;
    EXPECT_EQ(entry(c.kind), expected);
}

INSTANTIATE_TEST_SUITE_P(Sends, ServerWriteSendTest, ::testing::ValuesIn(send_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A profile's planned entry keeps its file only: a plan refreshes no UUID, and the payloads named
// like it count when it is sent. What the pass reads of a stand-in answer is always there.
TEST_F(ServerWriteTest, Plan_ProfileKeepsItsFile_StandInAnswerFillsWhatTheServerWould)
{
    run.planning = true;
    ServerWrite profile(run, 0, Created::profiles,
                        {{"file", "Wifi.mobileconfig"}, {"payload_uuid", ""}, {"named_alike_before", Json::array()}},
                        "uploading");
    EXPECT_EQ(profile.post_file_for_answer(endpoints::upload_profile, profile_file(), "Wifi.mobileconfig")["id"], "new");
    EXPECT_EQ(entry(Created::profiles),
              (Json{{"file", "Wifi.mobileconfig"}, {"id", "new"}, {"sent", false}, {"answered", false}}));

    ServerWrite group(run, 0, Created::smart_groups, {{"file", "SG.json"}, {"name", nullptr}}, "creating");
    const Json answer = group.post_for_answer(endpoints::create_smart_group, Json::object());
    EXPECT_EQ(answer, (Json{{"file", "SG.json"}, {"name", "new"}, {"id", "new"}}));
    EXPECT_EQ(entry(Created::smart_groups),
              (Json{{"file", "SG.json"}, {"name", nullptr}, {"id", "new"}, {"sent", false}, {"answered", false}}));
    EXPECT_TRUE(rest.requests.empty());
}

TEST_F(ServerWriteTest, AnswerThatCannotBeJournalled_ItsErrorStopsTheRun)
{
    ServerWrite write(run, 0, Created::smart_groups, {{"file", "x"}}, "writing");
    write.post_for_answer(endpoints::create_smart_group, Json::object());
    journal_down = true;
    EXPECT_THROW(write.answered({{"id", 1}}), JournalDown);
}

// A write the server refused outright created nothing, and the record says so; one it may have
// kept (a conflict), or that failed on a busy server, stays a write whose outcome is unknown.
struct RefusalCase {
    const char* name;
    FakeAnswer answer;
    std::function<void(ServerWriteTest&, ServerWrite&)> send;
    std::optional<long> refused_status;
    std::string reason; // the run's stop sentence after "Collection C: writing failed: "
};

void post_for_answer(ServerWriteTest&, ServerWrite& write)
{
    write.post_for_answer(endpoints::create_query, Json::object());
}

void post_without_answer(ServerWriteTest&, ServerWrite& write)
{
    write.post(endpoints::create_deployment, Json::object());
}

void upload(ServerWriteTest& test, ServerWrite& write)
{
    write.post_file_for_answer(endpoints::upload_profile, test.profile_file(), "Wifi.mobileconfig");
}

const std::string query_url = "https://zt.example:20445/inv/api/v1/query/";

const RefusalCase refusal_cases[] = {
    {"answer_read_422", {422, Json{{"name", "taken"}}}, post_for_answer, 422,
     "The server answered POST " + query_url + " with status 422: the server refused the request ({\"name\":\"taken\"})."},
    {"answer_read_409_may_exist", {409, Json{{"detail", "exists"}}}, post_for_answer, std::nullopt,
     "The server answered POST " + query_url + " with status 409: the server refused the request "
     "({\"detail\":\"exists\"})."},
    {"answer_not_read_400", {400, Json{{"detail", "bad"}}}, post_without_answer, 400,
     "The server answered POST " + web + "api/deployments/v1/deployments with status 400: the server refused the "
     "request ({\"detail\":\"bad\"})."},
    {"answer_not_read_busy", {503, Json::object()}, post_without_answer, std::nullopt,
     "The server answered POST " + web + "api/deployments/v1/deployments with status 503: the server failed ({})."},
    {"upload_refused_by_a_page", {404, std::nullopt, false, "", "<html>Not here</html>"}, upload, 404,
     "The server answered POST " + web + "api/payloads/v1/apple-profiles with status 404: the server has no such "
     "endpoint or object."},
    {"no_answer", {0, std::nullopt, true}, post_for_answer, std::nullopt,
     "POST " + query_url + " failed five times: connection refused"},
};

class ServerWriteRefusalTest : public ServerWriteTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ServerWriteRefusalTest, WriteThatFails_StopsTheRun_RecordsARefusalOnlyWhenOutright)
{
    const RefusalCase& c = GetParam();
    rest.answer = [&c](std::string_view, const Json&) { return c.answer; };
    ServerWrite write(run, 0, Created::queries, {{"file", "x"}}, "writing");
    try {
        c.send(*this, write);
        ADD_FAILURE() << "the run went on";
    } catch (const RunError& error) {
        EXPECT_EQ(std::string(error.what()), "Collection C: writing failed: " + c.reason);
    }
    const Json& written = entry(Created::queries);
    EXPECT_EQ(written.value("answered", Json()), false);
    if (c.refused_status) {
        EXPECT_EQ(written.value("refused_status", Json()), *c.refused_status);
        EXPECT_FALSE(run.record.last_write_unsettled());
        EXPECT_EQ(timeline.back(), "journal refused");
    } else {
        EXPECT_FALSE(written.contains("refused_status"));
        EXPECT_TRUE(run.record.last_write_unsettled());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ServerWriteRefusalTest, ::testing::ValuesIn(refusal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A post the REST client sent again after an attempt the server may have carried out: the object
// it names may exist twice, which the log, the record and the run's end say. A write that names
// no object (a move) creates nothing that could be doubled.
TEST_F(ServerWriteTest, SentAgainAfterAReadTimeOut_ObjectNamedMayExistTwice)
{
    int attempts = 0;
    url_requests::state().transport = [&attempts](const url_requests::HttpRequest&) {
        url_requests::HttpAttempt attempt;
        if (++attempts % 2 == 1) {
            attempt.failure = url_requests::HttpAttempt::Failure::read_timeout;
            attempt.error = "timed out";
            return attempt;
        }
        attempt.status = 201;
        attempt.body = R"({"id":5})";
        return attempt;
    };
    ServerWrite group(run, 0, Created::smart_groups, {{"file", "g.json"}}, "creating the smart group");
    group.post_for_answer(endpoints::create_smart_group, Json::object());
    group.answered({{"id", 5}}, "the smart group \"G\"");
    ServerWrite move(run, 0, Created::move, Json::object(), "moving");
    move.post(endpoints::move_payloads, Json::object());
    move.answered();

    EXPECT_EQ(entry(Created::smart_groups).value("may_exist_twice", Json()), true);
    EXPECT_EQ(entry(Created::smart_groups).value("sent_again_after", Json()), "a read time-out");
    EXPECT_FALSE(entry(Created::move).contains("may_exist_twice"));
    EXPECT_EQ(run.may_exist_twice, (std::vector<std::string>{"the smart group \"G\""}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{engine::sent_again_line("the smart group \"G\"", "a read time-out")}));
}

// On a resume each write is looked up first: one the stopped run created is taken over as it is,
// one whose outcome is unknown is sent again with a warning when it names an object, and one
// refused or never sent is simply sent.
TEST_F(ServerWriteTest, ResumedWrite_TakenOverOnlyWhenCreated_WarnedOfWhenUnknown)
{
    engine::RunRecord stopped;
    stopped.set_start("macos", "2026-12-15T11:41:30+01:00");
    stopped.set_server("zt.example");
    stopped.add_pack("C.zip", 2, std::string(64, '0'));
    stopped.add_collection("C", "C.zip");
    stopped.end_stopped("the query creation", "C", "Refused.");
    test_support::TemporaryFolder folder;
    test_support::write_file(folder.path() / "stopped.json", stopped.text());
    run.resumed = engine::ResumedRun::read(folder.path() / "stopped.json");
    const std::string warning = engine::maybe_twice_line(*run.resumed, "the query group \"C\"");

    const Json created = {{"name", "C"}, {"sent", true}, {"answered", true}, {"id", 4}};
    const Json unknown = {{"name", "C"}, {"sent", true}, {"answered", false}};
    const Json refused = {{"name", "C"}, {"sent", true}, {"answered", false}, {"refused_status", 422}};
    struct Case {
        const char* title;
        Json earlier;
        std::string object;
        bool taken;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"created", created, "the query group \"C\"", true, {}},
        {"unknown, naming the object", unknown, "the query group \"C\"", false, {warning}},
        {"unknown, naming nothing", unknown, "", false, {}},
        {"refused", refused, "the query group \"C\"", false, {}},
        {"never sent", nullptr, "the query group \"C\"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        run.record = engine::RunRecord();
        run.record.add_collection("C", "C.zip");
        run.may_exist_twice.clear();
        log.lines.clear();
        EXPECT_EQ(engine::taken_over(run, 0, Created::query_group, c.earlier, c.object), c.taken);
        const Json resumed = run.record.json().at("collections").at(0).value("resumed", Json::object());
        EXPECT_EQ(resumed.value("query_group", Json()), c.taken ? c.earlier : Json());
        EXPECT_EQ(log.lines, c.log);
        EXPECT_EQ(run.may_exist_twice.size(), c.log.size());
    }
}

} // namespace
