// CTest labels: plist (it reads or writes property lists, so it also runs against libplist 2.7)
// The simulator's parts on their own: Content-Disposition and profile parsing, the fault
// script's form and order, and the seed.
#include "core/faults.h"
#include "core/profile_upload.h"
#include "core/store.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Calls the simulator's building blocks directly, with no server, process or socket. Several tests
// walk a table of inputs and stream the row's text or reason into the failure message, since one
// loop covers many rows. Refusals show in two ways: the two parsers return an empty optional,
// while FaultScript and Store throw from their constructors. The step-order test and the
// identifier test keep one object across calls, so their expectations depend on the order of those
// calls.
struct DispositionCase {
    const char* header;
    // std::nullopt when the header yields no name. An empty file name counts as none too, so a
    // returned empty string would fail its row.
    std::optional<std::string> name;
};

TEST(SimulatorDisposition, FileNameForms_ReadAsSent)
{
    // The rows with both parameters pin that filename* wins whichever comes first, with its
    // percent escapes decoded: %C3%A9 becomes the two bytes C3 A9. In the quoted form a backslash
    // escapes the next character and a semicolon does not end the value.
    const DispositionCase cases[] = {
        {R"(attachment; filename="Wi-Fi.mobileconfig")", "Wi-Fi.mobileconfig"},
        {R"(attachment; filename="a \"quoted\" \\ name.mobileconfig")", R"(a "quoted" \ name.mobileconfig)"},
        {R"(Attachment;filename=plain.mobileconfig)", "plain.mobileconfig"},
        {R"(attachment; filename="x.mobileconfig"; filename*=UTF-8''Cl%C3%A9s%20Wi-Fi.mobileconfig)", "Cl\xC3\xA9s Wi-Fi.mobileconfig"},
        {R"(attachment; filename*=utf-8''%E2%82%AC.mobileconfig; filename="EUR.mobileconfig")", "\xE2\x82\xAC.mobileconfig"},
        {R"(attachment; filename="semi;colon.mobileconfig")", "semi;colon.mobileconfig"},
        {R"(inline; filename="x.mobileconfig")", std::nullopt},
        {R"(attachment)", std::nullopt},
        {R"(attachment; filename="")", std::nullopt},
        {R"(attachment; filename="unterminated)", std::nullopt},
        {"", std::nullopt},
    };
    for (const DispositionCase& test : cases)
        EXPECT_EQ(sim::disposition_file_name(test.header), test.name) << test.header;
}

TEST(SimulatorProfile, XmlDictionary_GivesItsKeys)
{
    const std::string xml = R"(<?xml version="1.0"?><plist version="1.0"><dict>
        <key>PayloadUUID</key><string>417EB400-1111-4222-8333-944455556666</string>
        <key>PayloadIdentifier</key><string>com.example.417EB400-1111-4222-8333-944455556666</string></dict></plist>)";
    const auto profile = sim::parse_profile(xml);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->format, "xml");
    EXPECT_EQ(profile->payload_uuid, "417EB400-1111-4222-8333-944455556666");
    EXPECT_EQ(profile->payload_identifier, "com.example.417EB400-1111-4222-8333-944455556666");
    EXPECT_EQ(profile->size, xml.size());
}

TEST(SimulatorProfile, NotADictionary_Refused)
{
    // These fail at different points: nothing at all, JSON, a property list whose root is an
    // array, a binary header with nothing after it, and plain text.
    for (const std::string& body : std::vector<std::string>{"", "{\"a\": 1}", "<plist><array/></plist>", "bplist00",
                                                           "hello world, not a plist"})
        EXPECT_FALSE(sim::parse_profile(body)) << body;
}

// Serves the malformed seeds further down as well; there script holds seed JSON.
struct BadScript {
    const char* why;
    const char* script;
};

TEST(SimulatorFaultScript, MalformedRules_Refused)
{
    // The rule with the misspelt member has a usable statuses list and is still refused, so a slip
    // in a script cannot silently switch off part of a rule.
    const BadScript cases[] = {
        {"no rules member", R"({"faults": []})"},
        {"rules not an array", R"({"rules": {}})"},
        {"no method", R"([{"path": "/x", "statuses": [500]}])"},
        {"relative path", R"([{"method": "GET", "path": "x", "statuses": [500]}])"},
        {"status out of range", R"([{"method": "GET", "path": "/x", "statuses": [700]}])"},
        {"status as text", R"([{"method": "GET", "path": "/x", "status": "500"}])"},
        {"no step kind", R"([{"method": "GET", "path": "/x"}])"},
        {"unknown member", R"([{"method": "GET", "path": "/x", "statuses": [500], "stauts": 1}])"},
        {"negative stall", R"([{"method": "GET", "path": "/x", "stall_seconds": -1}])"},
        {"late as text", R"([{"method": "GET", "path": "/x", "late_seconds": "35"}])"},
        {"zero times", R"([{"method": "GET", "path": "/x", "close_connection": true, "times": 0}])"},
        {"bad step", R"([{"method": "GET", "path": "/x", "steps": [{"wait": 1}]}])"},
    };
    // An exception of another type, such as a JSON parse error, fails the row too, so each script
    // must be well-formed JSON.
    for (const BadScript& test : cases)
        EXPECT_THROW(sim::FaultScript(Json::parse(test.script)), sim::FaultScriptError) << test.why;
}

TEST(SimulatorFaultScript, Steps_TakenInOrderThenUsedUpRulesPassedOver)
{
    // Three rules share POST /a. The first answers three calls, the next two one call each, and
    // the sixth POST finds nothing left. The GET rule is untouched by all of these.
    sim::FaultScript script(Json::parse(R"([
        {"method": "POST", "path": "/a", "steps": [{"status": 503}, {"pass": true}, {"stall_seconds": 2, "status": 504}]},
        {"method": "POST", "path": "/a", "close_connection": true},
        {"method": "POST", "path": "/a", "late_seconds": 33},
        {"method": "GET", "path": "/a", "stop_server": true}])"));
    auto kind_of = [&](const char* method) {
        // Each call to next uses up a step, so kind_of stands for exactly one request.
        const auto step = script.next(method, "/a", 443);
        return step ? sim::describe(*step) : std::string("normal");
    };
    EXPECT_EQ(kind_of("POST"), "status 503");
    // A pass step is used up and reported like any other; "normal" means that no step was
    // returned.
    EXPECT_EQ(kind_of("POST"), "pass");
    EXPECT_EQ(kind_of("POST"), "stall 2s then status 504");
    EXPECT_EQ(kind_of("POST"), "close connection");
    EXPECT_EQ(kind_of("POST"), "answer after 33s");
    EXPECT_EQ(kind_of("POST"), "normal");
    EXPECT_EQ(kind_of("GET"), "stop server");
    EXPECT_EQ(kind_of("GET"), "normal");
}

TEST(SimulatorSeed, MalformedSeeds_Refused)
{
    const BadScript cases[] = {
        {"not an object", "[]"},
        {"unknown member", R"({"payload": []})"},
        {"payload without id", R"({"payloads": [{"name": "x"}]})"},
        {"payload with text id", R"({"payloads": [{"id": "1", "name": "x"}]})"},
        {"unknown payload type", R"({"payloads": [{"id": 1, "name": "x", "payload_type": "app"}]})"},
        {"custom field without field_name", R"({"custom_fields": [{"display_name": "x"}]})"},
        {"unknown id table", R"({"next_ids": {"devices": 5}})"},
    };
    for (const BadScript& test : cases)
        EXPECT_THROW(sim::Store(Json::parse(test.script)), sim::SeedError) << test.why;
}

TEST(SimulatorSeed, Identifiers_IncreasePastTheSeed)
{
    sim::Store store(Json::parse(R"({"payloads": [{"id": 4000, "name": "G"}],
                                     "query_groups": [{"id": 3, "name": "Q"}], "next_ids": {"queries": 900}})"));
    // The low seeded id 3 does not pull the counter down: the first new group still gets 401.
    EXPECT_EQ(store.create_query_group(Json{{"name", "A"}}).body["id"], 401);
    // next_ids gives the next identifier to hand out, not the last one used.
    EXPECT_EQ(store.create_query(Json{{"name", "q"}, {"group", 3}}).body["id"], 900);
    EXPECT_EQ(store.create_query(Json{{"name", "q"}, {"group", 3}}).body["id"], 901);
    // The seeded G has no payload_type and still serves as the group. No group is created, so the
    // fileset gets 4000 + 1.
    const sim::Reply imported = store.import_fileset({"Tools", "/t", "file", Json::array(), "G"});
    EXPECT_EQ(imported.body["group_id"], 4000); // the seeded group is reused
    EXPECT_EQ(imported.body["fileset_id"], 4001);
}

} // namespace
