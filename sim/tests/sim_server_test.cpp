// CTest labels: plist (it reads or writes property lists, so it also runs against libplist 2.7)
// The server simulator driven over HTTPS by a plain client: every endpoint's answer and state
// change, the token check, bad bodies, the request log, the state dump and the fault script.
#include "common/property_list.h"
#include "sim_test_helpers.h"

#include "modules/url_requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using sim_test::RunningSimulator;
using test_support::read_file;

// Drives a simulator over HTTPS and compares its answers, its state and the files in its data
// folder with what is expected. endpoint_cases is the central table: each row is a request with
// its status and an optional check, and the Endpoint suite sends it with the right token and with
// three wrong forms. The tests after it cover garbage bodies, certificates, the log, the dumps,
// faults, admin imports and compression. Fault rules are handed over at construction and used up
// by matching requests, so the order of requests matters there. Many expected identifiers and
// positions rest on this seed.
const Json seed = Json::parse(R"({
  "payloads": [
    {"id": 17, "name": "Existing Group", "payload_type": "fileset_group"},
    {"id": 18, "name": "Old Fileset", "parent_id": 17, "payload_type": "fileset"},
    {"id": 19, "name": "Old Profile.mobileconfig", "payload_type": "profile",
     "payload_uuid": "AAAAAAAA-0000-4000-8000-000000000001"}],
  "custom_fields": [{"field_name": "cf_seeded", "display_name": "Seeded"}],
  "query_groups": [{"id": 12, "name": "Existing Queries"}]
})");

// The nested dictionary has a PayloadIdentifier of its own, com.example.x. and the uuid, so it can
// be told from the top-level one. The uuid goes in unescaped and must hold nothing special to XML.
std::string profile_with_uuid(const std::string& uuid)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>PayloadContent</key><array><dict><key>PayloadIdentifier</key><string>com.example.x.)" + uuid + R"(</string></dict></array>
<key>PayloadIdentifier</key><string>com.example.)" + uuid + R"(</string>
<key>PayloadUUID</key><string>)" + uuid + R"(</string>
</dict></plist>)";
}

// Gives the same content as a binary property list. The parsed tree is a temporary that lives
// until the call has built its string, so nothing has to be freed here.
std::string binary_form(const std::string& xml)
{
    return property_list_binary(parse_property_list(xml).get());
}

// The object's member names, in order.
std::vector<std::string> member_names(const Json& object)
{
    std::vector<std::string> names;
    for (const auto& [key, value] : object.items())
        names.push_back(key);
    return names;
}

// The result points into state, so it is valid only while that object lives; nullptr when no
// payload has the id. Searching by id keeps the checks free of positions in the array.
const Json* payload_with_id(const Json& state, long long id)
{
    for (const Json& payload : state["payloads"])
        if (payload["id"] == id)
            return &payload;
    return nullptr;
}

// A request without its token, which send adds, so the same Call can go out with a right, a wrong
// or no token. inventory chooses the second port; content_type and body matter only for a POST.
struct Call {
    std::string method;
    bool inventory = false;
    std::string path;
    std::string content_type;
    std::string body;
    httplib::Headers headers;
};

// An empty authorization sends no header at all, which the simulator logs as "missing" and not as
// "invalid". Any method other than GET goes out as a POST. The result is empty when no answer
// arrived, so callers must test it before they read a status.
httplib::Result send(const RunningSimulator& simulator, const Call& call, const std::string& authorization)
{
    auto client = simulator.client(call.inventory);
    httplib::Headers headers = call.headers;
    if (!authorization.empty())
        headers.emplace("Authorization", authorization);
    if (call.method == "GET")
        return client->Get(call.path.c_str(), headers);
    return client->Post(call.path.c_str(), headers, call.body, call.content_type.c_str());
}

struct EndpointCase {
    // Becomes part of the test's name, so it must be unique and hold only characters GoogleTest
    // allows there.
    std::string name;
    Call call;
    int status;
    // Gets the parsed answer and the state after the request; nullptr where the status says
    // enough. It runs only in the test with the right token.
    std::function<void(const Json& answer, const Json& state)> check;
};

const std::string json = "application/json";
// Bulk move answers 415 to plain application/json, so its rows need the charset.
const std::string bulk = "application/json;charset=UTF-8";
const std::string plist_type = "application/x-plist";
// The escaped quotes must be undone on the way in: the upload row expects Wi-Fi
// "Office".mobileconfig back.
const httplib::Headers attachment{{"Content-Disposition", R"(attachment; filename="Wi-Fi \"Office\".mobileconfig")"}};

// Each row runs on a fresh simulator made from the seed, so the order of rows has no meaning. It
// also means that the first object created gets the first identifier of its table: 1001 for
// payloads, 201 for smart groups, 301 for deployments, 401 for query groups and 501 for queries.
std::vector<EndpointCase> endpoint_cases()
{
    // Read once while the table is built. Two refusal rows use it too: with a valid body, only the
    // missing disposition or the wrong content type can be the reason.
    const std::string xml_profile = read_file(std::filesystem::path(ZT_FIXTURES_DIR) / "realworld/profiles/screensaver.mobileconfig");
    return {
        {"TokenCheck", {"GET", false, "/api/config/v1/server-license", "", "", {}}, 200, nullptr},
        {"ListPayloads", {"GET", false, "/api/payloads/v1/payloads", "", "", {}}, 200,
         [](const Json& answer, const Json&) {
             // The three seeded payloads; the index below relies on the list keeping the seed's
             // order.
             EXPECT_EQ(answer["count"], 3);
             EXPECT_EQ(answer["results"][1]["name"], "Old Fileset");
             // A client learns of a payload only what the real server shows: not what it is.
             for (const Json& payload : answer["results"])
                 EXPECT_EQ(member_names(payload), (std::vector<std::string>{"id", "name", "parent_id"})) << payload.dump();
         }},
        {"ReadPayload", {"GET", false, "/api/payloads/v1/payloads/18", "", "", {}}, 200,
         [](const Json& answer, const Json&) {
             // The whole object is compared, so the seeded payload_type would be noticed if it
             // came through.
             EXPECT_EQ(answer, Json::parse(R"({"id": 18, "name": "Old Fileset", "parent_id": 17})"));
         }},
        {"ReadMissingPayload", {"GET", false, "/api/payloads/v1/payloads/999", "", "", {}}, 404, nullptr},
        {"ReadPayloadByName", {"GET", false, "/api/payloads/v1/payloads/abc", "", "", {}}, 404, nullptr},
        {"ListCustomFields", {"GET", false, "/api/inv/api/v1/custom_field/", "", "", {}}, 200,
         [](const Json& answer, const Json&) { EXPECT_EQ(answer, seed["custom_fields"]); }},
        {"SaveCustomFields", {"POST", false, "/api/inv/api/v1/custom_field/", json,
                              R"([{"field_name": "cf_seeded"}, {"field_name": "cf_new", "display_name": "New"}])", {}}, 200,
         [](const Json&, const Json& state) {
             // cf_seeded is sent again and must not be doubled. The save counter rises by one for
             // the request, not for each field.
             EXPECT_EQ(state["custom_fields"].size(), 2u);
             EXPECT_EQ(state["custom_fields"][1]["field_name"], "cf_new");
             EXPECT_EQ(state["custom_field_saves"], 1);
         }},
        {"SaveCustomFieldsWithoutFieldName", {"POST", false, "/api/inv/api/v1/custom_field/", json,
                                              R"([{"field_name": "cf_a"}, {"display_name": "B"}])", {}}, 400,
         [](const Json& answer, const Json& state) {
             // One bad entry refuses the whole list: the good cf_a is not stored, and the counter
             // stays at 0.
             EXPECT_TRUE(answer.contains("detail"));
             EXPECT_EQ(state["custom_fields"], seed["custom_fields"]);
             EXPECT_EQ(state["custom_field_saves"], 0);
         }},
        {"SaveCustomFieldsObject", {"POST", false, "/api/inv/api/v1/custom_field/", json, R"({"field_name": "x"})", {}}, 400, nullptr},
        {"SaveCustomFieldsTwice", {"POST", false, "/api/inv/api/v1/custom_field/", json,
                                   R"([{"field_name": "cf_a"}, {"field_name": "cf_a"}])", {}}, 400, nullptr},
        {"SaveCustomFieldsBrokenJson", {"POST", false, "/api/inv/api/v1/custom_field/", json, R"([{"field_name": )", {}}, 400, nullptr},
        {"SaveCustomFieldsAsText", {"POST", false, "/api/inv/api/v1/custom_field/", "text/plain", "[]", {}}, 415, nullptr},
        {"CreateSmartGroup", {"POST", false, "/api/devices/v1/smart-groups", json,
                              R"({"name": "FileVault off", "criteria": [{"custom_field": "cf_seeded", "value": "off"}]})", {}}, 201,
         [](const Json& answer, const Json& state) {
             // A criterion must name a stored custom field. The seeded one does; cf_missing in the
             // next row does not and is refused.
             EXPECT_EQ(answer["id"], 201);
             EXPECT_EQ(answer["name"], "FileVault off");
             ASSERT_EQ(state["smart_groups"].size(), 1u);
             EXPECT_EQ(state["smart_groups"][0]["criteria"][0]["custom_field"], "cf_seeded");
         }},
        {"CreateSmartGroupWithUnknownField", {"POST", false, "/api/devices/v1/smart-groups", json,
                                              R"({"name": "G", "criteria": [{"custom_field": "cf_missing"}]})", {}}, 400,
         [](const Json&, const Json& state) { EXPECT_TRUE(state["smart_groups"].empty()); }},
        {"CreateSmartGroupWithoutName", {"POST", false, "/api/devices/v1/smart-groups", json, R"({"criteria": []})", {}}, 400, nullptr},
        {"UploadXmlProfile", {"POST", false, "/api/payloads/v1/apple-profiles", plist_type, xml_profile, attachment}, 201,
         [](const Json& answer, const Json& state) {
             // The highest seeded payload id is 19, yet new ones begin at 1001: the table has a
             // lowest first identifier, which only a higher seeded id or next_ids moves.
             EXPECT_EQ(answer["id"], 1001);
             EXPECT_EQ(answer["name"], "Wi-Fi \"Office\".mobileconfig");
             // A payload without a parent has the member with null; it is not left out.
             EXPECT_TRUE(answer["parent_id"].is_null());
             EXPECT_EQ(member_names(answer), (std::vector<std::string>{"id", "name", "parent_id"}));
             const Json* stored = payload_with_id(state, 1001);
             // ASSERT leaves only this lambda, which must therefore return void. It keeps the
             // lines below from following a null pointer.
             ASSERT_NE(stored, nullptr);
             EXPECT_EQ((*stored)["payload_type"], "profile");
             EXPECT_EQ((*stored)["format"], "xml");
             EXPECT_FALSE((*stored)["payload_uuid"].get<std::string>().empty());
         }},
        {"UploadBinaryProfile", {"POST", false, "/api/payloads/v1/apple-profiles", plist_type,
                                 binary_form(profile_with_uuid("0D5C1F0E-2B7A-4F7D-9E61-3C2B1A0F9E8D")),
                                 {{"Content-Disposition", "attachment; filename=\"x.mobileconfig\"; filename*=UTF-8''Cl%C3%A9s.mobileconfig"}}}, 201,
         [](const Json& answer, const Json& state) {
             // The header also carries the plain name x.mobileconfig; the encoded filename* is the
             // one that counts.
             EXPECT_EQ(answer["name"], "Cl\xC3\xA9s.mobileconfig");
             EXPECT_EQ((*payload_with_id(state, 1001))["format"], "binary");
             EXPECT_EQ((*payload_with_id(state, 1001))["payload_uuid"], "0D5C1F0E-2B7A-4F7D-9E61-3C2B1A0F9E8D");
         }},
        {"UploadProfileWithKnownUuid", {"POST", false, "/api/payloads/v1/apple-profiles", plist_type,
                                        profile_with_uuid("AAAAAAAA-0000-4000-8000-000000000001"), attachment}, 409, nullptr},
        {"UploadJsonAsProfile", {"POST", false, "/api/payloads/v1/apple-profiles", plist_type, R"({"PayloadUUID": "x"})", attachment}, 400,
         [](const Json&, const Json& state) { EXPECT_EQ(state["payloads"].size(), 3u); }},
        {"UploadProfileWithoutDisposition", {"POST", false, "/api/payloads/v1/apple-profiles", plist_type, xml_profile, {}}, 400, nullptr},
        {"UploadProfileAsJson", {"POST", false, "/api/payloads/v1/apple-profiles", json, xml_profile, attachment}, 415, nullptr},
        {"MoveFilesetAndProfile", {"POST", false, "/api/payloads/v1/payloads/bulk-move", bulk,
                                   R"({"parent_id": 17, "items": ["18", 19]})", {}}, 200,
         [](const Json& answer, const Json& state) {
             // The fileset is named by text, "18", and the profile by number, 19. The rows below
             // that swap these forms get 400, so the form has to fit the payload's type.
             EXPECT_EQ(answer["moved"], 2);
             EXPECT_EQ((*payload_with_id(state, 18))["parent_id"], 17);
             EXPECT_EQ((*payload_with_id(state, 19))["parent_id"], 17);
         }},
        {"MoveToNoParent", {"POST", false, "/api/payloads/v1/payloads/bulk-move", bulk, R"({"parent_id": null, "items": ["18"]})", {}}, 200,
         [](const Json&, const Json& state) { EXPECT_TRUE((*payload_with_id(state, 18))["parent_id"].is_null()); }},
        {"MoveFilesetByNumber", {"POST", false, "/api/payloads/v1/payloads/bulk-move", bulk, R"({"parent_id": 17, "items": [18]})", {}}, 400, nullptr},
        {"MoveProfileByText", {"POST", false, "/api/payloads/v1/payloads/bulk-move", bulk, R"({"parent_id": 17, "items": ["19"]})", {}}, 400,
         [](const Json&, const Json& state) { EXPECT_TRUE((*payload_with_id(state, 19))["parent_id"].is_null()); }},
        {"MoveIntoFileset", {"POST", false, "/api/payloads/v1/payloads/bulk-move", bulk, R"({"parent_id": 18, "items": [19]})", {}}, 400, nullptr},
        {"MoveWithoutCharset", {"POST", false, "/api/payloads/v1/payloads/bulk-move", json, R"({"parent_id": 17, "items": []})", {}}, 415, nullptr},
        {"CreateDeployment", {"POST", false, "/api/deployments/v1/deployments", json,
                              R"({"name": "Pack", "payloads": [17], "device_groups": []})", {}}, 201,
         [](const Json& answer, const Json& state) {
             // 17 is a group and can be deployed; the next row tries 18, a fileset, and is
             // refused.
             EXPECT_EQ(answer["id"], 301);
             EXPECT_EQ(state["deployments"][0]["payloads"], Json::array({17}));
         }},
        {"CreateDeploymentOfFileset", {"POST", false, "/api/deployments/v1/deployments", json, R"({"name": "P", "payloads": [18]})", {}}, 400, nullptr},
        {"CreateQueryGroup", {"POST", true, "/inv/api/v1/query_group/", json, R"({"name": "Pack"})", {}}, 201,
         [](const Json& answer, const Json& state) {
             // Comparing the whole object also pins that the answer has no further members.
             EXPECT_EQ(answer, Json::parse(R"({"id": 401, "name": "Pack"})"));
             EXPECT_EQ(state["query_groups"].size(), 2u);
         }},
        {"CreateQueryGroupOnWebPort", {"POST", false, "/inv/api/v1/query_group/", json, R"({"name": "Pack"})", {}}, 404, nullptr},
        {"CreateQuery", {"POST", true, "/inv/api/v1/query/", json, R"({"id": 7, "name": "Disk", "group": 12, "query": "SELECT 1"})", {}}, 201,
         [](const Json& answer, const Json& state) {
             // The id sent by the client does not become the identifier: 7 comes back as
             // submitted_id, and the simulator hands out 501.
             EXPECT_EQ(answer["id"], 501);
             EXPECT_EQ(answer["submitted_id"], 7);
             EXPECT_EQ(state["queries"][0]["query"], "SELECT 1");
         }},
        {"CreateQueryInMissingGroup", {"POST", true, "/inv/api/v1/query/", json, R"({"id": 7, "name": "Disk", "group": 999})", {}}, 400, nullptr},
        {"CustomFieldsWithoutSlash", {"POST", false, "/api/inv/api/v1/custom_field", json, "[]", {}}, 301, nullptr},
        {"QueryWithoutSlash", {"POST", true, "/inv/api/v1/query", json, "{}", {}}, 301, nullptr},
        {"GetOnSmartGroups", {"GET", false, "/api/devices/v1/smart-groups", "", "", {}}, 405, nullptr},
        {"UnknownPath", {"GET", false, "/api/v2/whatever", "", "", {}}, 404, nullptr},
    };
}

// Takes one table row as its parameter; both tests below run for each row.
class Endpoint : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(Endpoint, WithToken_AnswersAndChangesState)
{
    const EndpointCase& test = GetParam();
    RunningSimulator simulator(seed);
    const auto answer = send(simulator, test.call, sim_test::token);
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, test.status) << answer->body;
    // Holds for errors and redirects as well, so a client can parse any of these answers as JSON.
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
    // With these arguments a broken body gives a discarded value instead of an exception, so the
    // failure message can show the text.
    const Json body = Json::parse(answer->body, nullptr, false);
    ASSERT_FALSE(body.is_discarded()) << answer->body;
    if (test.status >= 400) {
        EXPECT_TRUE(body.contains("detail")) << answer->body;
    }
    // The redirect leads to the same path with the slash added, for example from /inv/api/v1/query
    // to /inv/api/v1/query/.
    if (test.status == 301) {
        EXPECT_EQ(answer->get_header_value("Location"), test.call.path + "/");
    }
    // The state is taken after the answer has arrived, so it shows the finished change.
    if (test.check)
        test.check(body, simulator->state());
}

TEST_P(Endpoint, WithoutOrWithWrongToken_Answers401AndChangesNothing)
{
    const EndpointCase& test = GetParam();
    RunningSimulator simulator(seed);
    const Json before = simulator->state();
    // The header must be the bare token: even the right one after "Bearer " is refused. The token
    // check comes before all others, since rows that would give 301, 404, 405 or 415 must give 401
    // here.
    for (const std::string& authorization : std::vector<std::string>{"", std::string("Bearer ") + sim_test::token, "wrong"}) {
        const auto answer = send(simulator, test.call, authorization);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 401) << "Authorization: " << authorization;
    }
    // The whole state is compared, so a save counter that moved would show just as a new object
    // would.
    EXPECT_EQ(simulator->state(), before);
}

INSTANTIATE_TEST_SUITE_P(Simulator, Endpoint, ::testing::ValuesIn(endpoint_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(SimulatorBodies, GarbageOnEveryPost_Answers4xxAndKeepsServing)
{
    RunningSimulator simulator(seed);
    const std::vector<std::pair<std::string, bool>> posts{
        {"/api/inv/api/v1/custom_field/", false}, {"/api/devices/v1/smart-groups", false},
        {"/api/payloads/v1/apple-profiles", false}, {"/api/payloads/v1/payloads/bulk-move", false},
        {"/api/deployments/v1/deployments", false}, {"/inv/api/v1/query_group/", true}, {"/inv/api/v1/query/", true}};
    const std::string binary_start = binary_form(profile_with_uuid("0D5C1F0E-2B7A-4F7D-9E61-3C2B1A0F9E8D"));
    // Among these are valid JSON of the wrong shape, a number too large for a double, nesting
    // 20000 deep, members of the wrong type, and property lists that are cut short or filled with
    // junk. The string with a zero byte needs its length of 4, or it would end after two bytes.
    const std::vector<std::string> bodies{
        "", "null", "[]", "{}", "\"text\"", "1e999999", std::string("\xff\xfe\x00\x01", 4),
        std::string(20000, '[') + std::string(20000, ']'), R"({"name": 5, "items": {}, "group": "12", "parent_id": "17"})",
        binary_start.substr(0, binary_start.size() / 2), "bplist00" + std::string(64, '\xee'),
        "<?xml version=\"1.0\"?><plist><dict><key>PayloadUUID</key>"};
    // 7 paths with 12 bodies and 3 content types make 252 requests to one simulator, so harm done
    // by an early one can show in a later one.
    for (const auto& [path, inventory] : posts)
        for (const std::string& body : bodies)
            for (const std::string& type : {json, bulk, plist_type}) {
                // The disposition goes along on every path, so that an upload is not refused
                // merely for want of a file name.
                const auto answer = send(simulator, {"POST", inventory, path, type, body, attachment}, sim_test::token);
                ASSERT_TRUE(answer) << path;
                // Applies to both JSON types. With the property list type the empty list is still
                // refused, so that case goes on to the checks below.
                if (path == "/api/inv/api/v1/custom_field/" && body == "[]" && type != plist_type)
                    continue; // an empty list is a valid save
                EXPECT_GE(answer->status, 400) << path << " " << body.substr(0, 40);
                // A 5xx would mean that the simulator failed on the body instead of refusing it.
                EXPECT_LT(answer->status, 500) << path;
            }
    const auto alive = send(simulator, {"GET", false, "/api/config/v1/server-license", "", "", {}}, sim_test::token);
    ASSERT_TRUE(alive);
    EXPECT_EQ(alive->status, 200);
    // Still the three seeded payloads: none of the broken profiles was stored.
    EXPECT_EQ(simulator->state()["payloads"].size(), 3u);
}

TEST(SimulatorCertificate, ClientVerifyingLocalhost_TrustsTheTestAuthority)
{
    RunningSimulator simulator;
    // Asks for the server by name, where other tests take the helper's default host.
    auto client = simulator.client(false, "localhost");
    const auto answer = client->Get("/api/config/v1/server-license", {{"Authorization", sim_test::token}});
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
}

TEST(SimulatorCertificate, SecondStartInSameFolder_KeepsTheAuthority)
{
    test_support::TemporaryFolder folder;
    sim::Options options;
    options.data_folder = folder.path();
    // Both simulators get free ports, so the second start does not depend on the first one's ports
    // being released.
    options.web_port = options.inventory_port = 0;
    std::string first;
    {
        // The inner block ends this simulator before the second one opens the same folder.
        sim::Simulator simulator(options);
        first = read_file(simulator.certificates().authority);
    }
    sim::Simulator again(options);
    // Clients that already trust this authority can go on using it after a restart.
    EXPECT_EQ(read_file(again.certificates().authority), first);
    // Without this, two empty files would pass the comparison above.
    EXPECT_NE(first.find("BEGIN CERTIFICATE"), std::string::npos);
}

TEST(SimulatorLog, Requests_LoggedInOrderWithoutTheToken)
{
    RunningSimulator simulator(seed);
    auto client = simulator.client();
    // The four requests differ in what the log must show: a valid token with an extra header, a
    // wrong token, a binary body, and no token on the inventory port. The indexes into the log
    // follow this order.
    client->Get("/api/payloads/v1/payloads", {{"Authorization", sim_test::token}, {"X-Trace", "abc"}});
    client->Post("/api/devices/v1/smart-groups", {{"Authorization", "not it"}}, R"({"name": "G"})", "application/json");
    const std::string binary = binary_form(profile_with_uuid("0D5C1F0E-2B7A-4F7D-9E61-3C2B1A0F9E8D"));
    client->Post("/api/payloads/v1/apple-profiles",
                 {{"Authorization", sim_test::token}, {"Content-Disposition", "attachment; filename=\"b.mobileconfig\""}},
                 binary, "application/x-plist");
    simulator.client(true)->Post("/inv/api/v1/query_group/", {}, R"({"name": "Q"})", "application/json");

    const std::vector<Json> log = sim::read_request_log(simulator.data() / "requests.jsonl");
    ASSERT_EQ(log.size(), 4u);
    // seq counts from 1, while the index into the log starts at 0.
    EXPECT_EQ(log[0]["seq"], 1);
    EXPECT_EQ(log[0]["method"], "GET");
    EXPECT_EQ(log[0]["path"], "/api/payloads/v1/payloads");
    EXPECT_EQ(log[0]["port"], simulator->web_port());
    EXPECT_EQ(log[0]["headers"]["X-Trace"], "abc");
    // The header stays in the log with a placeholder as its value; the separate authorization
    // member tells how the check went.
    EXPECT_EQ(log[0]["headers"]["Authorization"], "<token>");
    EXPECT_EQ(log[0]["authorization"], "valid");
    EXPECT_EQ(log[0]["status"], 200);
    EXPECT_EQ(log[1]["authorization"], "invalid");
    // The body of a refused request is logged as well.
    EXPECT_EQ(log[1]["body"], R"({"name": "G"})");
    EXPECT_EQ(log[1]["status"], 401);
    EXPECT_EQ(log[2]["headers"]["Content-Type"], "application/x-plist");
    // A JSON string cannot hold arbitrary bytes, so a binary body goes into body_base64 and the
    // body member is left out.
    EXPECT_FALSE(log[2].contains("body"));
    EXPECT_FALSE(log[2]["body_base64"].get<std::string>().empty());
    EXPECT_EQ(log[2]["status"], 201);
    EXPECT_EQ(log[3]["port"], simulator->inventory_port());
    EXPECT_EQ(log[3]["authorization"], "missing");
    // Searches the raw file, so the token would be found in whichever member it stood.
    EXPECT_EQ(read_file(simulator.data() / "requests.jsonl").find(sim_test::token), std::string::npos);
}

TEST(SimulatorState, DumpOnRequestAndAtStop_WritesTheObjects)
{
    RunningSimulator simulator(seed);
    ASSERT_TRUE(std::filesystem::exists(simulator.data() / "sim.json"));
    // sim.json tells other programs how to reach the simulator, so its port and authority must be
    // those of the running one.
    const Json locator = Json::parse(read_file(simulator.data() / "sim.json"));
    EXPECT_EQ(locator["web_port"], simulator->web_port());
    EXPECT_EQ(locator["ca_file"], simulator->certificates().authority.string());

    simulator.client(true)->Post("/inv/api/v1/query_group/", {{"Authorization", sim_test::token}}, R"({"name": "A"})",
                                 "application/json");
    // Sent without a token. Afterwards the answer, the file state.json and the live state must all
    // agree.
    const auto dumped = simulator.client()->Get("/_sim/state");
    ASSERT_TRUE(dumped);
    EXPECT_EQ(Json::parse(dumped->body), simulator->state());
    EXPECT_EQ(Json::parse(read_file(simulator.data() / "state.json")), simulator->state());

    // Created after the dump, so the file read after the stop must be newer than the one compared
    // above.
    simulator.client(true)->Post("/inv/api/v1/query_group/", {{"Authorization", sim_test::token}}, R"({"name": "B"})",
                                 "application/json");
    simulator->stop();
    const Json final_state = Json::parse(read_file(simulator.data() / "state.json"));
    // The seeded group, A and B, in the order they were added.
    ASSERT_EQ(final_state["query_groups"].size(), 3u);
    EXPECT_EQ(final_state["query_groups"][2]["name"], "B");
    EXPECT_FALSE(std::filesystem::exists(simulator.data() / "sim.json"));
    // A dump seeds a new simulator with the same objects and identifiers.
    EXPECT_EQ(sim::Store(final_state).dump(), final_state);
}

// --- fault script -------------------------------------------------------------------------

std::vector<int> statuses_of(RunningSimulator& simulator, int count, const Call& call)
{
    std::vector<int> statuses;
    for (int i = 0; i < count; ++i) {
        const auto answer = send(simulator, call, sim_test::token);
        // -1 stands for no answer at all, which no HTTP status can be. A dropped connection thus
        // takes its place in the sequence and does not end the loop.
        statuses.push_back(answer ? answer->status : -1);
    }
    return statuses;
}

// Answered with 201 whenever no fault steps in, also when the same name is sent again, so any
// other result comes from a fault.
const Call create_group{"POST", true, "/inv/api/v1/query_group/", json, R"({"name": "G"})", {}};

TEST(SimulatorFaults, StatusSequence_AnsweredBeforeNormalBehaviour)
{
    RunningSimulator simulator(seed, Json::parse(R"({"rules": [
        {"method": "POST", "path": "/inv/api/v1/query_group/", "statuses": [503, 500]}]})"));
    // The faults come in place of the work: the list is used up in order, and only the third
    // request creates a group.
    EXPECT_EQ(statuses_of(simulator, 3, create_group), (std::vector<int>{503, 500, 201}));
    EXPECT_EQ(simulator->state()["query_groups"].size(), 2u); // the seeded one and one created
    const std::vector<Json> log = sim::read_request_log(simulator.data() / "requests.jsonl");
    EXPECT_EQ(log[0]["fault"], "status 503");
    // Only a request that met a fault has this member.
    EXPECT_FALSE(log[2].contains("fault"));
}

TEST(SimulatorFaults, SkipAndPortAndPrefix_ChooseTheRequests)
{
    // skip lets one matching request through before the 429. The second rule asks for port 1,
    // which is neither of the simulator's ports, so it never applies although it stands first and
    // its path fits. The last takes any method, and its trailing star covers payloads/18: one 502,
    // then the normal 200.
    RunningSimulator simulator(seed, Json::parse(R"({"rules": [
        {"method": "POST", "path": "/inv/api/v1/query_group/", "skip": 1, "statuses": [429]},
        {"method": "GET", "path": "/api/payloads/*", "port": 1, "statuses": [500]},
        {"method": "*", "path": "/api/payloads/v1/payloads/*", "statuses": [502]}]})"));
    EXPECT_EQ(statuses_of(simulator, 3, create_group), (std::vector<int>{201, 429, 201}));
    const Call read{"GET", false, "/api/payloads/v1/payloads/18", "", "", {}};
    EXPECT_EQ(statuses_of(simulator, 2, read), (std::vector<int>{502, 200}));
}

TEST(SimulatorFaults, Stall_OutlastsTheClientThenServes)
{
    // The first rule only delays a request and then serves it; the second ends the wait with its
    // own status.
    RunningSimulator simulator(seed, Json::parse(R"({"rules": [
        {"method": "GET", "path": "/api/payloads/v1/payloads", "stall_seconds": 1.5},
        {"method": "GET", "path": "/api/inv/api/v1/custom_field/", "stall_seconds": 0.2, "status": 504}]})"));
    auto impatient = simulator.client();
    // Half a second, given as 0 s and 500000 microseconds. It must stay well below the stall of
    // 1.5 s, so that the client gives up first and reports a read error.
    impatient->set_read_timeout(0, 500000);
    const auto stalled = impatient->Get("/api/payloads/v1/payloads", {{"Authorization", sim_test::token}});
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error(), httplib::Error::Read);
    // The first request has used up the rule, so this one is served normally although that stall
    // may still be running.
    const auto next = simulator.client()->Get("/api/payloads/v1/payloads", {{"Authorization", sim_test::token}});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    const auto late = simulator.client()->Get("/api/inv/api/v1/custom_field/", {{"Authorization", sim_test::token}});
    ASSERT_TRUE(late);
    EXPECT_EQ(late->status, 504);
}

// While a late answer holds a write, the work is done and /_sim/held lists it; once answered,
// nothing is held. A test ends its client by this while the write is in flight.
TEST(SimulatorFaults, LateAnswer_ListedAsHeldWhileTheWorkIsDone)
{
    RunningSimulator simulator(seed, Json::parse(R"({"rules": [
        {"method": "POST", "path": "/inv/api/v1/query_group/", "late_seconds": 1.0}]})"));
    // A failed call gives a null value, which is not equal to an empty array and so cannot pass
    // for "nothing held". In the loop below a null counts as empty, so it leads to another try.
    const auto held = [&] {
        const auto answer = simulator.client()->Get("/_sim/held");
        return answer && answer->status == 200 ? Json::parse(answer->body)["held"] : Json();
    };
    EXPECT_EQ(held(), Json::array());
    // The answer is held back for a second, so the write needs its own thread while this one looks
    // at the held list.
    std::thread writer([&] { EXPECT_TRUE(send(simulator, create_group, sim_test::token)); });
    Json listed = Json::array();
    // The thread may not have sent its request yet. Up to 100 tries, 10 ms apart, end as soon as
    // something is listed.
    for (int tries = 0; tries < 100 && listed.empty(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        listed = held();
    }
    // EXPECT and not ASSERT until the join: leaving the test early would destroy a joinable
    // std::thread, which ends the whole program.
    EXPECT_EQ(listed, Json::array({"POST /inv/api/v1/query_group/"}));
    EXPECT_EQ(simulator->state()["query_groups"].size(), 2u); // the seeded one and the one held
    // The join returns once the writer has its answer, so the list must be empty after it.
    writer.join();
    EXPECT_EQ(held(), Json::array());
}

TEST(SimulatorFaults, CloseConnection_GivesNoAnswerAndCreatesNothing)
{
    RunningSimulator simulator(seed, Json::parse(R"({"rules": [
        {"method": "POST", "path": "/inv/api/v1/query_group/", "close_connection": true, "times": 2}]})"));
    for (int i = 0; i < 2; ++i) {
        const auto dropped = send(simulator, create_group, sim_test::token);
        // The result itself is empty, since no status line ever arrived.
        EXPECT_FALSE(dropped);
    }
    // times was 2 and both are spent, so the third request is served.
    EXPECT_EQ(statuses_of(simulator, 1, create_group), (std::vector<int>{201}));
    EXPECT_EQ(simulator->state()["query_groups"].size(), 2u);
    const std::vector<Json> log = sim::read_request_log(simulator.data() / "requests.jsonl");
    // Dropped requests are logged too: two without an answer and one with.
    ASSERT_EQ(log.size(), 3u);
    // null and not a number, because no status was sent; the fault member tells why.
    EXPECT_TRUE(log[0]["status"].is_null());
    EXPECT_EQ(log[0]["fault"], "close connection");
}

TEST(SimulatorFaults, StopServer_DropsTheRequestAndAsksForTheStop)
{
    // The rules can also be given as a bare array, without the object around them.
    RunningSimulator simulator(seed, Json::parse(R"([
        {"method": "POST", "path": "/api/deployments/v1/deployments", "stop_server": true}])"));
    const auto dropped = send(simulator, {"POST", false, "/api/deployments/v1/deployments", json,
                                          R"({"name": "D", "payloads": [17]})", {}}, sim_test::token);
    EXPECT_FALSE(dropped);
    std::thread waiter([&] { simulator->wait_for_stop_request(); });
    waiter.join(); // returns only because the fault asked for the stop
    // The fault only asks for the stop. The simulator's owner carries it out, and that writes the
    // state.json read below.
    simulator->stop();
    // The request was a valid deployment of the seeded group, so the empty list shows that it was
    // dropped before any work was done.
    EXPECT_TRUE(Json::parse(read_file(simulator.data() / "state.json"))["deployments"].empty());
}

TEST(SimulatorFaults, AdminOutput_ReplacesTheAdminAnswer)
{
    RunningSimulator simulator(seed, Json::parse(R"([
        {"method": "POST", "path": "/_sim/admin/import", "admin_output": "Import queued\n", "exit_status": 4}])"));
    // The body names no account, yet the answer is the scripted one: the fault takes effect before
    // the account is looked at.
    const auto answer = simulator.client()->Post("/_sim/admin/import", R"({"host": "localhost"})", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(Json::parse(answer->body), Json::parse(R"({"output": "Import queued\n", "exit_status": 4})"));
    EXPECT_EQ(simulator->state()["payloads"].size(), 3u);
}

TEST(SimulatorAdmin, ImportTwiceIntoOneGroup_CreatesTheGroupOnce)
{
    RunningSimulator simulator(seed);
    // The nested braces of pairs make a JSON object, while the single name in braces under files
    // makes an array of one.
    const Json import{{"host", "localhost"}, {"user", "zt admin"}, {"password", "pa ss\"word"}, {"name", "Tools"},
                      {"source_path", "/x/Tools.fileset"}, {"kind", "file"}, {"files", {"Tools.fileset"}}, {"group", "New Group"}};
    const auto first = simulator.client()->Post("/_sim/admin/import", import.dump(), "application/json");
    const auto second = simulator.client()->Post("/_sim/admin/import", import.dump(), "application/json");
    ASSERT_TRUE(first && second);
    const Json a = Json::parse(first->body), b = Json::parse(second->body);
    EXPECT_TRUE(a["group_created"]);
    EXPECT_FALSE(b["group_created"]);
    // The group is found again by its name, but a repeated import still makes a new fileset with a
    // higher identifier.
    EXPECT_EQ(a["group_id"], b["group_id"]);
    EXPECT_LT(a["fileset_id"], b["fileset_id"]);
    Json wrong = import;
    wrong["password"] = "pa ss";
    const auto refused = simulator.client()->Post("/_sim/admin/import", wrong.dump(), "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    const std::string log = read_file(simulator.data() / "requests.jsonl");
    // "pa ss" begins both the right and the wrong password, so one search covers both. It also
    // stops before the quote, which JSON would write with a backslash.
    EXPECT_EQ(log.find("pa ss"), std::string::npos);
}

// A large server's payload list, asked for compressed and plain: the simulator compresses only
// when asked, and the program's own client reads the compressed answer as the plain one.
TEST(SimulatorCompression, ListAskedCompressed_IsCompressed_AndReadsTheSameAsPlain)
{
    Json payloads = Json::array();
    // 400 nearly equal entries compress well, and the u with two dots checks that text beyond
    // ASCII survives the round trip.
    for (int index = 0; index < 400; ++index)
        payloads.push_back({{"id", 5000 + index}, {"name", "Fileset group " + std::to_string(index) + " Gr\u00fcn"}});
    RunningSimulator simulator(Json{{"payloads", payloads}});
    const std::string path = "/" + std::string(url_requests::url_payloads);

    auto client = simulator.client();
    // identity asks for the body as it is, which gives the size and the content to compare with.
    const auto plain = client->Get(path, {{"Authorization", sim_test::token}, {"Accept-Encoding", "identity"}});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->has_header("Content-Encoding"));
    // Keeps the client from unpacking the body; otherwise its size below would be that of the
    // plain text.
    client->set_decompress(false);
    const auto compressed = client->Get(path, {{"Authorization", sim_test::token}, {"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(compressed);
    EXPECT_EQ(compressed->get_header_value("Content-Encoding"), "gzip");
    // Less than a fifth of the plain size, so the body is really compressed and not merely
    // labelled so.
    EXPECT_LT(compressed->body.size() * 5, plain->body.size());

    // From here the program's own client asks. It finds the authority through this variable, which
    // must be set before the request.
    setenv("SSL_CERT_FILE", simulator->certificates().authority.c_str(), 1);
    url_requests::state() = url_requests::State();
    url_requests::State& s = url_requests::state();
    s.server_dns = "127.0.0.1";
    s.api_token = sim_test::token;
    url_requests::gui_input();
    // The program knows a fixed web port; the override sends it to the port the simulator listens
    // on.
    s.port_overrides = {{std::string(url_requests::server_port_web), std::to_string(simulator->web_port())}};
    test_support::CapturedStdout out;
    const std::optional<Json> read = url_requests::url_get(url_requests::endpoints::list_payloads);
    // The state and the variable belong to the whole process. Both are reset before the ASSERT
    // below, which could leave the test and pass the settings on to later ones.
    url_requests::state() = url_requests::State();
    unsetenv("SSL_CERT_FILE");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, Json::parse(plain->body));

    const std::vector<Json> log = sim::read_request_log(simulator.data() / "requests.jsonl");
    ASSERT_EQ(log.size(), 3u);
    // The third request is the one from the program's client. It must have offered gzip itself, or
    // the equal result would say nothing about reading a compressed answer.
    const std::string offered = log[2]["headers"].value("Accept-Encoding", "");
    EXPECT_NE(offered.find("gzip"), std::string::npos) << offered;
}

} // namespace
