// The REST client against an in-process HTTPS server: the retry table, the headers and bodies
// of each request kind, the token check, certificate trust and time-outs.
#include "common/replace_all.h"
#include "modules/url_requests.h"
#include "platform/file_io.h"
#include "support/compressed_body.h"
#include "support/https_test_server.h"
#include "support/test_support.h"
#include "support/tiny_connect_proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

using namespace url_requests;
using test_support::CapturedStdout;
using test_support::HttpsTestServer;
using test_support::ScriptedAnswer;
using test_support::TemporaryFolder;
using test_support::Validity;

namespace {

// Calls the REST client against an HTTPS server in the test process and checks what was sent,
// after which waits, what was printed and what came back. UrlRequestsTest resets the client's
// process-wide state for each test, points its ports at the server and records waits instead of
// sleeping. A test then scripts the answers for a path, makes its call and looks at the server's
// requests and the recorded waits. Tables of cases run through fixtures derived from it.
// Content-Disposition values and the console prompts are checked without a server.
constexpr const char* token = "Zt token/with+odd=chars and blanks";


// Headers a transport adds on its own; everything else must be the client's choice.
bool is_transport_header(const std::string& name)
{
    // Any header outside these four reaches the comparisons, so a new one such as User-Agent would
    // make the tests that compare the whole list fail.
    return name == "Host" || name == "Accept" || name == "Accept-Encoding" || name == "Content-Length";
}

// Sorted, so that the order on the wire does not matter. A header sent twice stays in the list
// twice and is noticed.
std::vector<std::pair<std::string, std::string>> client_headers(const test_support::ReceivedRequest& request)
{
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& header : request.headers)
        if (!is_transport_header(header.first))
            headers.push_back(header);
    std::sort(headers.begin(), headers.end());
    return headers;
}

class UrlRequestsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The client takes its certificate authorities from this variable. The test server's
        // certificate comes from the authority in pki, so without this line the connections would
        // be refused.
        setenv("SSL_CERT_FILE", pki.ca_certificate.c_str(), 1);
        // One state object serves the whole process. It is replaced before anything is set, so
        // that the back-off counter, ports and limits of an earlier test do not carry over.
        state() = State();
        State& s = state();
        s.server_dns = "127.0.0.1";
        s.api_token = token;
        gui_input();
        // Stores the delay in seconds and returns at once. Five back-offs in a row would otherwise
        // take 2 + 4 + 8 + 16 + 2 = 32 seconds.
        s.sleep = [this](std::chrono::seconds delay) { waits.push_back(static_cast<int>(delay.count())); };
        point_ports_at(server.port_text());
    }

    void TearDown() override
    {
        unsetenv("SSL_CERT_FILE");
        // Also drops the sleep function, which holds a pointer to this fixture and must not
        // outlive it.
        state() = State();
    }

    // Replaces the whole map, with one port for each key, so that a request reaches the same
    // server whichever port its endpoint uses. Tests call it again to move the client to another
    // server or to a port where nobody listens.
    static void point_ports_at(const std::string& port)
    {
        state().port_overrides = {{std::string(server_port_web), port},
                                  {std::string(server_port_cl), port},
                                  {"", port}};
    }

    // Adds the slash itself, so path has to come without one. url_license brings its own slash and
    // is therefore joined by hand where a test needs it.
    std::string url(std::string_view path) const
    {
        return "https://127.0.0.1:" + server.port_text() + "/" + std::string(path);
    }

    // The order of these members matters: the certificates are written into folder, and the server
    // is started with the finished pki. Destruction runs backwards, so the server is gone before
    // its files are.
    TemporaryFolder folder;
    test_support::TestPki pki = test_support::make_test_pki(folder.path() / "pki", "trusted");
    HttpsTestServer server{pki};
    std::vector<int> waits;
};

// --- The retry table ------------------------------------------------------------------------

enum class Call { get, json_post, bulk_move, profile_upload };

// Answers are given out in order, one for each attempt. A row may hold more answers than the
// client should use: in profile_upload_500_is_sent_once a second attempt would return
// {"attempt":2} and betray itself.
struct RetryCase {
    const char* name;
    Call call;
    std::vector<ScriptedAnswer> answers;
    std::vector<int> expected_waits;
    size_t expected_attempts;
    std::optional<Json> expected_result; // with respond for POSTs
    std::vector<std::string> expected_traces; // "{url}" stands for the request's URL
};

// A stall holds the answer back for that long; the tests use 3000 milliseconds against a read
// time-out of one second, so the client gives up first.
ScriptedAnswer reply(int status, std::string body, int stall_milliseconds = 0)
{
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.stall = std::chrono::milliseconds(stall_milliseconds);
    return answer;
}

// The body carries the attempt's number, so the result of a call tells which attempt's answer was
// returned: answer(200, 2) can only give {"attempt":2}.
ScriptedAnswer answer(int status, int attempt)
{
    return reply(status, Json{{"attempt", attempt}}.dump());
}

// The answer's body sent one byte at a time, pause_milliseconds apart.
ScriptedAnswer trickled(int status, int attempt, int pause_milliseconds)
{
    ScriptedAnswer slow = answer(status, attempt);
    slow.trickle = std::chrono::milliseconds(pause_milliseconds);
    return slow;
}

// Attempts count from 1, so repeated(400, 5) ends with {"attempt":5}.
std::vector<ScriptedAnswer> repeated(int status, int count)
{
    std::vector<ScriptedAnswer> answers;
    for (int attempt = 1; attempt <= count; ++attempt)
        answers.push_back(answer(status, attempt));
    return answers;
}

const std::vector<RetryCase> retry_cases = {
    {"get_503_five_times_backs_off_after_every_attempt", Call::get, repeated(503, 5), {2, 4, 8, 16, 2}, 5,
     std::nullopt,
     {"GET: {url}", "Waiting 2 seconds for retry", "Waiting 4 seconds for retry", "Waiting 8 seconds for retry",
      "Waiting 16 seconds for retry", "Waiting 2 seconds for retry"}},
    {"get_404_five_times_retries_at_once", Call::get, repeated(404, 5), {}, 5, std::nullopt, {"GET: {url}"}},
    {"get_408_then_200_retries_at_once", Call::get, {answer(408, 1), answer(200, 2)}, {}, 2,
     Json{{"attempt", 2}}, {"GET: {url}"}},
    {"get_501_then_200_retries_at_once", Call::get, {answer(501, 1), answer(200, 2)}, {}, 2,
     Json{{"attempt", 2}}, {"GET: {url}"}},
    {"post_400_five_times_returns_fifth_body", Call::json_post, repeated(400, 5), {}, 5, Json{{"attempt", 5}},
     {"POST: {url}", "Final response: 400"}},
    {"post_503_then_201_waits_once", Call::json_post, {answer(503, 1), answer(201, 2)}, {2}, 2,
     Json{{"attempt", 2}}, {"POST: {url}", "503", "Waiting 2 seconds for retry", "Final response: 201"}},
    {"post_429_502_504_500_then_200_backs_off_each_time", Call::json_post,
     {answer(429, 1), answer(502, 2), answer(504, 3), answer(500, 4), answer(200, 5)}, {2, 4, 8, 16}, 5,
     Json{{"attempt", 5}},
     {"POST: {url}", "429", "Waiting 2 seconds for retry", "502", "Waiting 4 seconds for retry", "504",
      "Waiting 8 seconds for retry", "500", "Waiting 16 seconds for retry", "Final response: 200"}},
    {"post_stall_past_read_timeout_backs_off_then_succeeds", Call::json_post,
     {reply(201, "{\"late\":true}", 3000), answer(201, 2)}, {2}, 2, Json{{"attempt", 2}},
     {"POST: {url}", "Read timeout", "Waiting 2 seconds for retry", "Final response: 201"}},
    // Every byte comes well within the read time-out, the whole answer not within its limit.
    {"post_trickling_past_answer_limit_is_read_timeout_backs_off_then_succeeds", Call::json_post,
     {trickled(201, 1, 200), answer(201, 2)}, {2}, 2, Json{{"attempt", 2}},
     {"POST: {url}", "Read timeout", "Waiting 2 seconds for retry", "Final response: 201"}},
    {"get_silent_past_stall_limit_is_read_timeout_backs_off_then_succeeds", Call::get,
     {reply(200, "{\"late\":true}", 3000), answer(200, 2)}, {2}, 2, Json{{"attempt", 2}},
     {"GET: {url}", "Read timeout", "Waiting 2 seconds for retry"}},
    // A GET has no limit on the whole answer: as long as bytes come, it waits.
    {"get_trickling_longer_than_any_limit_is_read_whole", Call::get, {trickled(200, 1, 150)}, {}, 1,
     Json{{"attempt", 1}}, {"GET: {url}"}},
    {"bulk_move_traces_every_body_without_status", Call::bulk_move, {answer(503, 1), answer(200, 2)}, {2}, 2,
     Json{{"attempt", 2}},
     {"POST: {url}", "{\"attempt\":1}", "Waiting 2 seconds for retry", "{\"attempt\":2}", "Final response: 200"}},
    {"bulk_move_body_not_json_is_traced_as_text", Call::bulk_move,
     {reply(502, "<html>bad gateway</html>"), answer(200, 2)}, {2}, 2, Json{{"attempt", 2}},
     {"POST: {url}", "<html>bad gateway</html>", "Waiting 2 seconds for retry", "{\"attempt\":2}",
      "Final response: 200"}},
    {"profile_upload_500_is_sent_once", Call::profile_upload, {answer(500, 1), answer(201, 2)}, {}, 1,
     Json{{"attempt", 1}}, {"POST: {url}", "500", "Final response: 500"}},
    {"profile_upload_201_traces_no_status", Call::profile_upload, {answer(201, 1)}, {}, 1, Json{{"attempt", 1}},
     {"POST: {url}", "Final response: 201"}},
};

const Endpoint& endpoint_of(Call call)
{
    // There is no default label, so that the compiler can warn about a new Call value that is not
    // handled. The upload leaves the switch and ends in the last return.
    switch (call) {
    case Call::get:
        return endpoints::list_payloads;
    case Call::json_post:
        return endpoints::create_smart_group;
    case Call::bulk_move:
        return endpoints::move_payloads;
    case Call::profile_upload:
        break;
    }
    return endpoints::upload_profile;
}

// The request of a kind, with the body that kind takes: body for a JSON post, profile for an upload.
std::optional<Json> make_call(Call call, const Json& body, const std::filesystem::path& profile,
                              const std::optional<std::string>& filename, bool respond)
{
    switch (call) {
    case Call::get:
        return url_get(endpoint_of(call));
    case Call::json_post:
    case Call::bulk_move:
        return url_post(endpoint_of(call), body, respond).answer;
    case Call::profile_upload:
        break;
    }
    return url_post_file(endpoint_of(call), profile, filename, respond).answer;
}

// WithParamInterface is used, not TestWithParam, because UrlRequestsTest already derives from
// ::testing::Test and a second such base would be ambiguous.
class RetryTableTest : public UrlRequestsTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryTableTest, AttemptsWaitsTracesAndResult_FollowTheTable)
{
    const RetryCase& c = GetParam();
    state().read_timeout = std::chrono::seconds(1);
    state().answer_time_limit = std::chrono::milliseconds(1500);
    state().get_stall_limit = std::chrono::seconds(1);
    const std::string path(endpoint_of(c.call).path);
    server.script("/" + path, c.answers);
    const auto profile = folder.path() / "Wifi.mobileconfig";
    test_support::write_file(profile, "<plist/>");

    std::optional<Json> result;
    CapturedStdout out;
    result = make_call(c.call, Json{{"name", "x"}}, profile, "Wifi.mobileconfig", true);

    EXPECT_EQ(server.requests().size(), c.expected_attempts);
    EXPECT_EQ(waits, c.expected_waits);
    EXPECT_EQ(result, c.expected_result);
    std::vector<std::string> expected_traces;
    for (const std::string& line : c.expected_traces)
        expected_traces.push_back(replace_all(line, "{url}", url(path)));
    EXPECT_EQ(test_support::lines_of(out.text()), expected_traces);
}

// The row's name becomes part of the test's name, so it may hold only letters, digits and
// underscores and must not occur twice.
INSTANTIATE_TEST_SUITE_P(Cases, RetryTableTest, ::testing::ValuesIn(retry_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UrlRequestsTest, SpentGet_NextBackoffOfTheProcess_Waits4)
{
    server.script("/" + std::string(url_payloads), repeated(503, 5));
    CapturedStdout out;
    EXPECT_EQ(url_get(endpoints::list_payloads), std::nullopt);
    backoff_delay();
    // The counter belongs to the process and not to a request. The five failures used up 2, 4, 8,
    // 16 and the 2 of the next round, so a back-off outside any request continues with 4.
    EXPECT_EQ(waits, (std::vector<int>{2, 4, 8, 16, 2, 4}));
}

TEST_F(UrlRequestsTest, BackoffCounter_SuccessInBetween_IsNotReset)
{
    const std::string path(url_sg);
    // The first post takes the answers 1 to 4 and waits 2, 4 and 8 seconds; the second takes 5 and
    // 6 and waits 16. The direct call after them starts the next round with 2. A counter reset by
    // success would give 2, 4, 8, 2, 4.
    server.script("/" + path, {answer(503, 1), answer(503, 2), answer(503, 3), answer(201, 4), answer(503, 5),
                               answer(201, 6)});
    CapturedStdout out;
    url_post(endpoints::create_smart_group, Json::object());
    url_post(endpoints::create_smart_group, Json::object());
    backoff_delay();
    EXPECT_EQ(waits, (std::vector<int>{2, 4, 8, 16, 2}));
}

TEST_F(UrlRequestsTest, RefusedConnection_EveryAttemptRetriedAtOnce_NoResult)
{
    point_ports_at(std::to_string(test_support::unused_local_port()));
    CapturedStdout out;
    EXPECT_EQ(url_post(endpoints::create_smart_group, Json::object(), true).answer, std::nullopt);
    EXPECT_EQ(url_get(endpoints::list_payloads), std::nullopt);
    EXPECT_TRUE(waits.empty());
    const auto lines = test_support::lines_of(out.text());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error connecting to server"), 10);
    EXPECT_EQ(lines.at(6), "Final response: none");
}

// The check behind "the server cannot be reached": a TLS connection to the web port is made and
// nothing is sent over it; a port where nothing listens says what the transport said. A
// certificate this computer does not trust still means the server was reached.
TEST_F(UrlRequestsTest, ConnectionCheck_ConnectsWithoutARequest_NamesARefusedPort)
{
    EXPECT_EQ(connection_problem(), std::nullopt);
    EXPECT_TRUE(server.requests().empty()) << "the connection check sent a request";

    const TemporaryFolder other;
    const test_support::TestPki other_authority = test_support::make_test_pki(other.path() / "pki", "other");
    setenv("SSL_CERT_FILE", other_authority.ca_certificate.c_str(), 1);
    EXPECT_EQ(connection_problem(), std::nullopt);
    setenv("SSL_CERT_FILE", pki.ca_certificate.c_str(), 1);

    const std::string closed = std::to_string(test_support::unused_local_port());
    point_ports_at(closed);
    const std::optional<std::string> problem = connection_problem();
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find(closed), std::string::npos) << *problem;
    EXPECT_TRUE(waits.empty()) << "a connection check is made once";
}

TEST_F(UrlRequestsTest, BodyCutShort_CountsAsConnectionFailure_RetriedAtOnce)
{
    ScriptedAnswer cut = answer(200, 1);
    cut.body = Json{{"results", Json::array({1, 2, 3, 4, 5, 6, 7, 8})}}.dump();
    cut.cut_short = true;
    server.script("/" + std::string(url_payloads), {cut, cut, answer(200, 3)});
    CapturedStdout out;

    EXPECT_EQ(url_get(endpoints::list_payloads), Json({{"attempt", 3}}));

    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_TRUE(waits.empty());
    const auto lines = test_support::lines_of(out.text());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error connecting to server"), 2);
}

// A write whose answer nobody reads must not end quietly: the caller gets an error that says
// what the server answered and what that means, or that no answer came.
struct LostWriteCase {
    const char* name;
    Endpoint endpoint;
    std::vector<ScriptedAnswer> answers; // none: nothing listens
    std::vector<int> expected_waits;
    std::string expected_message; // "{url}" stands for the request's URL
    std::optional<long> expected_status; // of the final answer, as the error or the result carries it
};

// The same as reply without a stall; the name marks a body that the client cannot read as JSON.
ScriptedAnswer page(int status, std::string html)
{
    return reply(status, std::move(html));
}

// As many copies as the client makes attempts, so that each one meets the scripted answer.
std::vector<ScriptedAnswer> five(const ScriptedAnswer& answer)
{
    return std::vector<ScriptedAnswer>(5, answer);
}

const std::vector<LostWriteCase> lost_write_cases = {
    {"deployment_400_five_times", endpoints::create_deployment, five(reply(400, R"({"payloads":["Unknown payload."]})")), {},
     "The server answered POST {url} with status 400: the server refused the request "
     "({\"payloads\":[\"Unknown payload.\"]}).",
     400},
    {"bulk_move_503_five_times", endpoints::move_payloads, five(page(503, "<html>Service Unavailable</html>")),
     {2, 4, 8, 16, 2}, "The server answered POST {url} with status 503: the server failed.", 503},
    {"custom_field_save_413_from_a_proxy", endpoints::save_custom_fields,
     five(page(413, "<html><center><h1>413 Request Entity Too Large</h1></center></html>")), {},
     "The server answered POST {url} with status 413: the request is larger than the server or a proxy in front "
     "of it accepts.",
     413},
    {"custom_field_save_cut_short_five_times", endpoints::save_custom_fields,
     five([] { ScriptedAnswer a = reply(200, R"({"saved":true,"fields":[1,2,3]})"); a.cut_short = true; return a; }()),
     {}, "No answer came to POST {url} after 5 attempts*", std::nullopt},
    {"last_answer_counts_after_earlier_ones_failed", endpoints::create_deployment,
     {answer(400, 1), answer(400, 2), answer(400, 3), answer(400, 4), answer(201, 5)}, {}, "", 201},
};

class LostWriteTest : public UrlRequestsTest, public ::testing::WithParamInterface<LostWriteCase> {};

TEST_P(LostWriteTest, PostWithoutRespond_GivenUp_RaisesErrorNamingStatusOrSilence)
{
    const LostWriteCase& c = GetParam();
    const std::string path(c.endpoint.path);
    server.script("/" + path, c.answers);
    CapturedStdout out;
    std::string message;
    std::optional<long> status;
    try {
        status = url_post(c.endpoint, Json::array()).status;
    } catch (const RequestError& error) {
        message = error.what();
        status = error.answer_status();
    }
    EXPECT_EQ(status, c.expected_status);
    EXPECT_EQ(server.requests().size(), 5u);
    EXPECT_EQ(waits, c.expected_waits);
    const std::string expected = replace_all(c.expected_message, "{url}", url(path));
    if (expected.ends_with("*"))
        EXPECT_TRUE(message.starts_with(expected.substr(0, expected.size() - 1))) << message;
    else
        EXPECT_EQ(message, expected);
    EXPECT_EQ(message.find(token), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, LostWriteTest, ::testing::ValuesIn(lost_write_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UrlRequestsTest, PostWithoutRespond_NothingListening_RaisesNoAnswerError)
{
    point_ports_at(std::to_string(test_support::unused_local_port()));
    CapturedStdout out;
    try {
        url_post(endpoints::create_deployment, Json::object());
        FAIL() << "no error raised";
    } catch (const RequestError& error) {
        // The port differs from run to run, so only the text before it and the number of attempts
        // are compared.
        EXPECT_TRUE(std::string(error.what()).starts_with("No answer came to POST https://127.0.0.1:")) << error.what();
        EXPECT_NE(std::string(error.what()).find("after 5 attempts"), std::string::npos) << error.what();
    }
}

// An error page of a proxy or server is reported by its status and what it means.
TEST_F(UrlRequestsTest, ErrorAnswerNotJson_ReportedByStatusAndMeaning)
{
    struct Case {
        int status;
        std::string meaning;
    };
    const Case cases[] = {
        {413, "the request is larger than the server or a proxy in front of it accepts"},
        {401, "the API token lacks the right to do this"},
        {403, "the API token lacks the right to do this"},
        {404, "the server has no such endpoint or object"},
        {500, "the server failed"},
        {502, "a proxy in front of the server could not reach it"},
        {503, "the server failed"},
        {504, "a proxy in front of the server gave up waiting for it"},
        {422, "the server refused the request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string path(url_profiles);
        server.script("/" + path, {page(c.status, "<html><body>error</body></html>")});
        const auto profile = folder.path() / "Wifi.mobileconfig";
        test_support::write_file(profile, "<plist/>");
        CapturedStdout out;
        try {
            url_post_file(endpoints::upload_profile, profile, "Wifi.mobileconfig", true);
            ADD_FAILURE() << "no error raised";
        } catch (const RequestError& error) {
            EXPECT_EQ(std::string(error.what()), "The server answered POST " + url(path) + " with status " +
                                                     std::to_string(c.status) + ": " + c.meaning + ".");
            EXPECT_EQ(error.answer_status(), std::optional<long>(c.status));
        }
    }
}

TEST_F(UrlRequestsTest, SuccessfulGet_BodyNotJson_RaisesErrorNamingTheRequest)
{
    // A login page sent with status 200 must not pass for an empty list, so a success status with
    // an unreadable body has to raise an error.
    server.script("/" + std::string(url_payloads), {reply(200, "<html>login</html>")});
    CapturedStdout out;
    try {
        url_get(endpoints::list_payloads);
        FAIL() << "no error raised";
    } catch (const RequestError& error) {
        EXPECT_NE(std::string(error.what()).find("GET " + url(url_payloads)), std::string::npos) << error.what();
        // The message names the request, but must not give away the token sent with it.
        EXPECT_EQ(std::string(error.what()).find(token), std::string::npos);
    }
}

// A value nested this deep would overflow the stack when copied or written out (the log, the
// record), so an answer that deep is refused while it is read, as one that is not JSON.
TEST_F(UrlRequestsTest, AnswerNestedTooDeep_RefusedAsNotJsonWhateverItsStatus)
{
    // 100,000 arrays inside each other. The text itself is valid JSON, so only a limit on the
    // depth can refuse it.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    server.script("/" + std::string(url_payloads), {reply(200, "{\"results\": " + deep + "}")});
    CapturedStdout out;
    try {
        url_get(endpoints::list_payloads);
        ADD_FAILURE() << "no error raised";
    } catch (const RequestError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The server answered GET " + url(url_payloads) + " with status 200 and a body that is not JSON.");
    }

    const std::string path(url_profiles);
    // With an error status the unreadable body is simply left out of the message. Had it been read
    // as JSON, it would be quoted like the 400 answer in lost_write_cases.
    server.script("/" + path, {page(422, deep)});
    const auto profile = folder.path() / "Wifi.mobileconfig";
    test_support::write_file(profile, "<plist/>");
    try {
        url_post_file(endpoints::upload_profile, profile, "Wifi.mobileconfig", true);
        ADD_FAILURE() << "no error raised";
    } catch (const RequestError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The server answered POST " + url(path) + " with status 422: the server refused the request.");
    }

    // Nesting as deep as a pack file may have is read.
    const std::string allowed = std::string(255, '[') + std::string(255, ']');
    // The 255 arrays lie inside one object, which makes 256 levels in all.
    server.script("/" + std::string(url_payloads), {reply(200, "{\"results\": " + allowed + "}")});
    const std::optional<Json> read = url_get(endpoints::list_payloads);
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["results"].dump(), allowed);
}

// An identifier beyond 64 bits would be read as floating point and sent back as
// 1.8446744073709552e+19: it is refused as such; one within 64 bits is kept exactly.
TEST_F(UrlRequestsTest, WholeNumberBeyond64Bits_RefusedNeverRounded)
{
    struct Case {
        const char* number;
        bool kept;
    };
    // The first two numbers are the largest unsigned and the smallest signed 64-bit value, 2^64 -
    // 1 and -2^63. The next two lie just one beyond them, and the last is far outside.
    for (const Case& c : {Case{"18446744073709551615", true}, Case{"-9223372036854775808", true},
                          Case{"18446744073709551616", false}, Case{"-9223372036854775809", false},
                          Case{"123456789012345678901234567890", false}}) {
        SCOPED_TRACE(c.number);
        const std::string body = std::string("{\"results\": [{\"id\": ") + c.number + ", \"name\": \"a\"}]}";
        server.script("/" + std::string(url_payloads), {reply(200, body)});
        CapturedStdout out;
        try {
            const std::optional<Json> read = url_get(endpoints::list_payloads);
            ASSERT_TRUE(read);
            EXPECT_TRUE(c.kept);
            // Compared as text, because two numbers that had both become floating point could
            // compare equal in spite of lost digits.
            EXPECT_EQ((*read)["results"][0]["id"].dump(), c.number);
        } catch (const RequestError& error) {
            // Either way of leaving the call is accepted at first, and kept decides which was
            // right: a number that should be kept fails here, one that should be refused fails
            // after the read.
            EXPECT_FALSE(c.kept);
            EXPECT_EQ(std::string(error.what()), "The server answered GET " + url(url_payloads) +
                                                     " with status 200 and a body that holds the whole number " +
                                                     c.number + ", too large to be kept exactly.");
        }
    }
}

TEST_F(UrlRequestsTest, PostWithRespond_BodyNotJson_RaisesErrorNamingTheRequest)
{
    // An empty body is not JSON either, and with respond set the caller relies on getting a value.
    server.script("/" + std::string(url_iq), {reply(201, "")});
    CapturedStdout out;
    EXPECT_THROW(url_post(endpoints::create_query, Json::object(), true), RequestError);
}

TEST_F(UrlRequestsTest, JsonPost_BodyTextNotUtf8_RaisesErrorAndSendsNothing)
{
    CapturedStdout out;
    // The byte e9 on its own is not valid UTF-8. The body cannot be written as JSON text, and that
    // has to come out before a request is made, hence the check that the server received nothing.
    EXPECT_THROW(url_post(endpoints::create_smart_group, Json{{"name", "Caf\xe9"}}), RequestError);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UrlRequestsTest, PostWithoutRespond_ReturnsNothing)
{
    CapturedStdout out;
    EXPECT_EQ(url_post(endpoints::create_deployment, Json::object()).answer, std::nullopt);
    EXPECT_EQ(server.requests().size(), 1U);
}

// What happened to a post is in the value it returns, read or not: the final status and body, the
// request as errors name it and what was sent. Each post's result is its own, whatever came before.
TEST_F(UrlRequestsTest, PostResult_HoldsTheFinalAnswerAndWhatWasSent)
{
    const auto profile = folder.path() / "Wifi.mobileconfig";
    test_support::write_file(profile, "<plist>bytes</plist>");
    server.script("/" + std::string(url_deploy), {reply(201, R"({"id":7})")});
    server.script("/" + std::string(url_profiles), {reply(422, R"({"error":"duplicate"})")});
    server.script("/" + std::string(url_sg), {answer(503, 1), answer(201, 2)});
    CapturedStdout out;
    struct Case {
        const char* title;
        PostResult result;
        std::optional<long> status;
        std::string body;
        std::string path;
        std::string sent;
        std::optional<Json> answer;
    };
    const Case cases[] = {
        {"answer not read", url_post(endpoints::create_deployment, Json{{"name", "Lab"}}), 201, R"({"id":7})",
         std::string(url_deploy), R"({"name":"Lab"})", std::nullopt},
        {"file refused", url_post_file(endpoints::upload_profile, profile, "Wifi.mobileconfig", true), 422,
         R"({"error":"duplicate"})", std::string(url_profiles), "<plist>bytes</plist>", Json{{"error", "duplicate"}}},
        {"answered after a busy answer", url_post_json_text(endpoints::create_smart_group, R"({"a":1})", true), 201,
         R"({"attempt":2})", std::string(url_sg), R"({"a":1})", Json{{"attempt", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.result.status, c.status);
        EXPECT_EQ(c.result.body, c.body);
        EXPECT_EQ(c.result.request, "POST " + url(c.path));
        EXPECT_EQ(c.result.sent, c.sent);
        EXPECT_EQ(c.result.answer, c.answer);
        EXPECT_EQ(c.result.sent_again_after, "");
    }
}

// A list saved once per collection is written as text once and posted as that text: the server
// and the traces must not tell the two posts apart, retries and errors included.
TEST_F(UrlRequestsTest, JsonTextPost_SameRequestsTracesAndOutcomeAsParsedBody)
{
    const std::string path(endpoints::save_custom_fields.path);
    // Holds text outside ASCII, quotes, a fraction and a null, so that a difference in how the two
    // functions write or escape the body would show.
    const Json body = Json::array({{{"field_name", "cf_gr\xc3\xbcn"}, {"display_name", "Gr\xc3\xbcn \"tag\""}},
                                   {{"field_name", "cf_2"}, {"choices", {1, 2.5, nullptr}}}});
    struct Outcome {
        std::vector<test_support::ReceivedRequest> requests;
        std::string traces;
        std::string error;
    };
    auto post = [&](const std::vector<ScriptedAnswer>& answers, bool as_text) {
        server.script("/" + path, answers);
        // The server keeps all requests since it was started; this count marks where those of the
        // present post begin.
        const std::size_t before = server.requests().size();
        Outcome outcome;
        CapturedStdout out;
        try {
            if (as_text)
                url_post_json_text(endpoints::save_custom_fields, body.dump());
            else
                url_post(endpoints::save_custom_fields, body);
        } catch (const RequestError& error) {
            outcome.error = error.what();
        }
        outcome.traces = out.text();
        const auto all = server.requests();
        outcome.requests.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        return outcome;
    };
    // One script succeeds at once, one needs a back-off, and one uses up its attempts and ends in
    // an error.
    const std::vector<std::vector<ScriptedAnswer>> scripts = {
        {answer(201, 1)}, {answer(503, 1), answer(200, 2)}, repeated(400, 5)};

    for (const auto& script : scripts) {
        // The back-off counter runs on across requests; both posts start from the same count.
        const int backoff_attempt = state().backoff_attempt;
        const Outcome parsed = post(script, false);
        state().backoff_attempt = backoff_attempt;
        const Outcome text = post(script, true);
        // Has to be fatal, because the loop uses the same index for both lists.
        ASSERT_EQ(text.requests.size(), parsed.requests.size());
        for (std::size_t index = 0; index < text.requests.size(); ++index) {
            EXPECT_EQ(text.requests[index].method, parsed.requests[index].method);
            EXPECT_EQ(text.requests[index].path, parsed.requests[index].path);
            EXPECT_EQ(client_headers(text.requests[index]), client_headers(parsed.requests[index]));
            // Both bodies are compared with the dumped text itself, so the two posts cannot pass
            // by being wrong in the same way.
            EXPECT_EQ(text.requests[index].body, body.dump());
            EXPECT_EQ(parsed.requests[index].body, body.dump());
        }
        EXPECT_EQ(text.traces, parsed.traces);
        EXPECT_EQ(text.error, parsed.error);
    }
    // Only the script with the 503 waits, once for each way of posting. Both waits are 2 seconds
    // because the counter was put back in between; without that the second would be 4.
    EXPECT_EQ(waits, (std::vector<int>{2, 2}));
    // Shows that the refused script really raises an error. Two empty texts would have passed the
    // comparison in the loop as well.
    EXPECT_NE(post(repeated(400, 5), true).error, "");
}

TEST_F(UrlRequestsTest, JsonTextPost_ToBulkMoveOrProfilePath_RefusedAndNothingSent)
{
    // These two kinds are sent differently from a plain JSON post: a bulk move has its own
    // Content-Type, and an upload sends a file with a Content-Disposition. Text meant as ordinary
    // JSON is therefore turned away before a connection is used.
    for (const Endpoint& endpoint : {endpoints::move_payloads, endpoints::upload_profile})
        EXPECT_THROW(url_post_json_text(endpoint, "{}"), RequestError) << endpoint.path;
    EXPECT_TRUE(server.requests().empty());
}

// --- What the server receives ---------------------------------------------------------------

struct ReceivedCase {
    const char* name;
    Call call;
    std::optional<std::string> filename; // profile uploads
    std::string expected_method;
    std::string expected_body;
    // Only the headers that describe the body; the test adds the Authorization header, which each
    // row has in common.
    std::vector<std::pair<std::string, std::string>> expected_content_headers;
};

// The explicit length is what lets the zero byte into the string; without it the text would end
// there. An upload that treated the file as text up to a zero byte would come out short.
const std::string profile_bytes = std::string("<?xml?>\n<plist>\xc3\xa9\0\x01</plist>", 23);

// In the last row the file name a"b\c has to appear as a\"b\\c between the quotes, since an
// unescaped quote would end the value early. The two JSON rows differ only in the charset of their
// Content-Type.
const std::vector<ReceivedCase> received_cases = {
    {"get_sends_token_only", Call::get, std::nullopt, "GET", "", {}},
    {"json_post_sends_utf8_json", Call::json_post, std::nullopt, "POST", "{\"name\":\"Gr\xc3\xbcn\",\"ids\":[1,2]}",
     {{"Content-Type", "application/json"}}},
    {"bulk_move_sends_json_with_charset", Call::bulk_move, std::nullopt, "POST",
     "{\"name\":\"Gr\xc3\xbcn\",\"ids\":[1,2]}", {{"Content-Type", "application/json;charset=UTF-8"}}},
    {"profile_upload_sends_file_bytes", Call::profile_upload, "WiFi.mobileconfig", "POST", profile_bytes,
     {{"Content-Disposition", "attachment; filename=\"WiFi.mobileconfig\""},
      {"Content-Type", "application/x-plist"}}},
    {"profile_upload_escapes_quote_and_backslash", Call::profile_upload, "a\"b\\c.mobileconfig", "POST",
     profile_bytes,
     {{"Content-Disposition", "attachment; filename=\"a\\\"b\\\\c.mobileconfig\""},
      {"Content-Type", "application/x-plist"}}},
};

class ReceivedTest : public UrlRequestsTest, public ::testing::WithParamInterface<ReceivedCase> {};

TEST_P(ReceivedTest, ServerReceives_ExactHeadersAndBody)
{
    const ReceivedCase& c = GetParam();
    const std::string path(endpoint_of(c.call).path);
    // Named differently from the rows' filename, so the header shows that the name passed in wins
    // over the name on disk.
    const auto profile = folder.path() / "on-disk name.mobileconfig";
    test_support::write_file(profile, profile_bytes);
    // The expected body has "name" before "ids", so the order of the members must survive parsing
    // and writing.
    const Json body = Json::parse(R"({"name":"Grün","ids":[1,2]})");
    CapturedStdout out;
    make_call(c.call, body, profile, c.filename, false);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, c.expected_method);
    EXPECT_EQ(requests[0].path, "/" + path);
    EXPECT_EQ(requests[0].body, c.expected_body);
    auto expected_headers = c.expected_content_headers;
    // The token is the whole value, with no scheme word such as Bearer in front and its blanks
    // untouched.
    expected_headers.emplace_back("Authorization", token);
    // client_headers returns a sorted list, so the expected one has to be sorted after the token
    // is added.
    std::sort(expected_headers.begin(), expected_headers.end());
    EXPECT_EQ(client_headers(requests[0]), expected_headers);
    // The traces go to standard output, where the token must not show up.
    EXPECT_EQ(out.text().find(token), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReceivedTest, ::testing::ValuesIn(received_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UrlRequestsTest, ProfileUpload_NoFilename_SendsTheFilesOwnName)
{
    const auto profile = folder.path() / "Dock.mobileconfig";
    test_support::write_file(profile, "<plist/>");
    CapturedStdout out;
    // With no file name given, the header takes the last component of the path, without the
    // folders before it.
    url_post_file(endpoints::upload_profile, profile);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    const auto headers = client_headers(requests[0]);
    EXPECT_NE(std::find(headers.begin(), headers.end(),
                        std::pair<std::string, std::string>("Content-Disposition",
                                                            "attachment; filename=\"Dock.mobileconfig\"")),
              headers.end());
}

TEST_F(UrlRequestsTest, ProfileUpload_FileMissing_RaisesFileError)
{
    CapturedStdout out;
    EXPECT_THROW(url_post_file(endpoints::upload_profile, folder.path() / "gone.mobileconfig"),
                 FileError);
    // The missing file is noticed before anything is sent, so the server is not left with half an
    // upload.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UrlRequestsTest, TokenCheck_UsesItsOwnUrlForm_WithTokenAndNoContentHeaders)
{
    CapturedStdout out;
    EXPECT_TRUE(url_check_auth(endpoints::token_check));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    // Compared without an added slash, unlike the other paths, because url_license already begins
    // with one.
    EXPECT_EQ(requests[0].path, std::string(url_license));
    EXPECT_EQ(client_headers(requests[0]),
              (std::vector<std::pair<std::string, std::string>>{{"Authorization", token}}));
}

// --- The token check and trust --------------------------------------------------------------

struct TokenCase {
    int status;
    TokenCheck expected;
};

class TokenCheckTest : public UrlRequestsTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(TokenCheckTest, ServerStatus_DecidesTheCheck)
{
    // No body on 204: a body there would be left in the kept-alive connection.
    const ScriptedAnswer status = reply(GetParam().status, GetParam().status == 204 ? "" : "{}");
    // Two answers, since check_token and url_check_auth below each send a request of their own.
    server.script(std::string(url_license), {status, status});
    const TokenCheckResult result = check_token(endpoints::token_check);
    EXPECT_EQ(result.outcome, GetParam().expected);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_FALSE(result.web_page);
    // The short form is true only for an accepted token; it does not tell a refusal from a failing
    // server.
    EXPECT_EQ(url_check_auth(endpoints::token_check), GetParam().expected == TokenCheck::accepted);
    // Two calls, two requests: the check is not repeated, not even after a 503, which a GET would
    // try again.
    EXPECT_EQ(server.requests().size(), 2U);
}

// A proxy's error page is markup, the server's own answers are JSON: the check says which it got.
TEST_F(UrlRequestsTest, TokenCheck_ProxyErrorPage_IsServerFailureFromAWebPage)
{
    // Blank space stands in front of the first tag, so the markup has to be recognised behind it.
    server.script(std::string(url_license), {page(502, "\n  <html><body><h1>502 Bad Gateway</h1></body></html>")});
    const TokenCheckResult result = check_token(endpoints::token_check);
    EXPECT_EQ(result.outcome, TokenCheck::server_failed);
    EXPECT_EQ(result.status, 502);
    EXPECT_TRUE(result.web_page);
}

// 400, 401 and 403 count against the token. 404 and 407 say nothing about it and are unexpected
// answers, while 429 and the listed 5xx statuses are put down to the server, so that a valid token
// is not blamed for them.
INSTANTIATE_TEST_SUITE_P(Statuses, TokenCheckTest,
                         ::testing::Values(TokenCase{200, TokenCheck::accepted}, TokenCase{204, TokenCheck::accepted},
                                           TokenCase{400, TokenCheck::refused}, TokenCase{401, TokenCheck::refused},
                                           TokenCase{403, TokenCheck::refused}, TokenCase{404, TokenCheck::unexpected_answer},
                                           TokenCase{407, TokenCheck::unexpected_answer},
                                           TokenCase{429, TokenCheck::server_failed},
                                           TokenCase{500, TokenCheck::server_failed},
                                           TokenCase{502, TokenCheck::server_failed},
                                           TokenCase{503, TokenCheck::server_failed},
                                           TokenCase{504, TokenCheck::server_failed}),
                         [](const auto& info) { return "status_" + std::to_string(info.param.status); });

TEST_F(UrlRequestsTest, TokenCheck_Redirect_IsFollowed)
{
    // The redirect target answers 401, so only a followed redirect gives "refused".
    ScriptedAnswer redirect = reply(302, "");
    redirect.headers = {{"Location", "/elsewhere"}};
    server.script(std::string(url_license),
                  {redirect});
    server.script("/elsewhere", {reply(401, "{}")});
    EXPECT_FALSE(url_check_auth(endpoints::token_check));
}

TEST_F(UrlRequestsTest, TokenCheck_RefusedConnection_IsUnreachable)
{
    point_ports_at(std::to_string(test_support::unused_local_port()));
    const TokenCheckResult result = check_token(endpoints::token_check);
    EXPECT_EQ(result.outcome, TokenCheck::unreachable);
    // The wording comes from the layers below and may vary, so the test asks only for some text.
    EXPECT_FALSE(result.detail.empty());
    EXPECT_FALSE(url_check_auth(endpoints::token_check));
}

TEST_F(UrlRequestsTest, UntrustedCertificate_IsRefused)
{
    const auto other = test_support::make_test_pki(folder.path() / "other", "other");
    setenv("SSL_CERT_FILE", other.ca_certificate.c_str(), 1);

    EXPECT_EQ(check_token(endpoints::token_check).outcome, TokenCheck::untrusted_certificate);
    CapturedStdout out;
    EXPECT_EQ(url_get(endpoints::list_payloads), std::nullopt);
    const auto lines = test_support::lines_of(out.text());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error connecting to server"), 5);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UrlRequestsTest, HostNameNotInCertificate_IsRefused)
{
    // Same machine and same trusted authority, but an address the certificate does not name.
    HttpsTestServer other_address(pki, "127.0.0.2");
    // Both the port and the server name have to change, as the client builds its URL from the two.
    point_ports_at(other_address.port_text());
    state().server_dns = "127.0.0.2";
    EXPECT_EQ(check_token(endpoints::token_check).outcome, TokenCheck::untrusted_certificate);
    EXPECT_TRUE(other_address.requests().empty());
}

// A write sent again after an attempt the server may have carried out (its answer was late, or
// the connection dropped after the request went out) is reported, so that the run can say the
// object may now exist twice. One that never left, or was answered, is not.
TEST_F(UrlRequestsTest, PostSentAgain_AfterAnAttemptThatMayHaveBeenCarriedOut_IsReported)
{
    state().read_timeout = std::chrono::seconds(1);
    ScriptedAnswer cut = answer(201, 1);
    cut.cut_short = true;
    struct Case {
        const char* title;
        std::vector<ScriptedAnswer> answers;
        std::string expected;
    };
    const Case cases[] = {
        {"answer came after the read time-out", {reply(201, "{\"late\":true}", 3000), answer(201, 2)},
         "a read time-out"},
        {"connection lost in the middle of the answer", {cut, answer(201, 2)}, "a lost connection"},
        {"busy, then answered", {answer(503, 1), answer(201, 2)}, ""},
        {"answered at once", {answer(201, 1)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        server.script("/" + std::string(url_sg), c.answers);
        CapturedStdout out;
        const PostResult result = url_post(endpoints::create_smart_group, Json::object(), true);
        EXPECT_EQ(result.answer, std::optional<Json>(Json{{"attempt", static_cast<int>(c.answers.size())}}));
        EXPECT_EQ(result.sent_again_after, c.expected);
    }
}

TEST_F(UrlRequestsTest, PostTricklingEveryAttempt_GivenUp_ErrorNamesTheAnswerLimit)
{
    state().url_retries = 2;
    state().answer_time_limit = std::chrono::milliseconds(1500);
    server.script("/" + std::string(url_sg), {trickled(201, 1, 200), trickled(201, 2, 200)});
    CapturedStdout out;
    try {
        url_post(endpoints::create_smart_group, Json::object());
        FAIL() << "no error";
    } catch (const RequestError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "No answer came to POST " + url(url_sg) +
                      " after 2 attempts (a read time-out: the answer had not ended 1500 milliseconds after the request went out).");
    }
    EXPECT_EQ(waits, (std::vector<int>{2, 4}));
}

TEST_F(UrlRequestsTest, GetSilentEveryAttempt_NothingReturned_ReasonNamesTheReadTimeout)
{
    state().url_retries = 2;
    state().get_stall_limit = std::chrono::seconds(1);
    server.script("/" + std::string(url_payloads), {reply(200, "{}", 2500), reply(200, "{}", 2500)});
    CapturedStdout out;
    const Fetched result = url_fetch(endpoints::list_payloads);
    EXPECT_EQ(result.body, std::nullopt);
    EXPECT_EQ(result.failure,
              "GET " + url(url_payloads) + " failed twice: a read time-out: no data from the server for 1 second");
    EXPECT_EQ(waits, (std::vector<int>{2, 4}));
    EXPECT_EQ(test_support::lines_of(out.text()), (std::vector<std::string>{"GET: " + url(url_payloads), "Read timeout",
                                                              "Waiting 2 seconds for retry", "Read timeout",
                                                              "Waiting 4 seconds for retry"}));
}

TEST_F(UrlRequestsTest, GetAnsweredWithErrorStatus_NothingReturned_ReasonNamesTheStatus)
{
    server.script("/" + std::string(url_payloads), repeated(404, 5));
    CapturedStdout out;
    const Fetched result = url_fetch(endpoints::list_payloads);
    EXPECT_EQ(result.body, std::nullopt);
    EXPECT_EQ(result.status, std::optional<long>(404));
    EXPECT_EQ(result.failure, "GET " + url(url_payloads) +
                                  " was answered with status 404 five times: the server has no such endpoint or object");
}

// While an answer is awaited, a line says so once an interval, on the thread that waits.
struct WaitingLineCase {
    const char* name;
    Call call;
    int stall_milliseconds;
    size_t least;
    size_t most;
};

class WaitingLineTest : public UrlRequestsTest, public ::testing::WithParamInterface<WaitingLineCase> {};

TEST_P(WaitingLineTest, AnswerLate_SaysWhatIsAwaitedAndHowLong_OnceAnInterval)
{
    const WaitingLineCase& c = GetParam();
    state().read_timeout = std::chrono::seconds(10);
    state().waiting_interval = std::chrono::seconds(1);
    const std::thread::id waiting_thread = std::this_thread::get_id();
    std::vector<std::string> lines;
    bool told_elsewhere = false;
    state().still_waiting = [&](const std::string& line) {
        told_elsewhere = told_elsewhere || std::this_thread::get_id() != waiting_thread;
        lines.push_back(line);
    };
    const std::string path(endpoint_of(c.call).path);
    server.script("/" + path, {reply(200, "{}", c.stall_milliseconds)});
    CapturedStdout out;
    make_call(c.call, Json::object(), {}, std::nullopt, true);

    EXPECT_FALSE(told_elsewhere);
    EXPECT_GE(lines.size(), c.least);
    EXPECT_LE(lines.size(), c.most);
    // The transfer is looked at about once a second, so an interval may be said a little late.
    const std::string start =
        "Still waiting for the server's answer to " + std::string(c.call == Call::get ? "GET " : "POST ") + url(path) + ": ";
    int last_said = 0;
    for (const std::string& line : lines) {
        ASSERT_TRUE(line.starts_with(start) && line.ends_with(" s")) << line;
        const int said = std::stoi(line.substr(start.size()));
        EXPECT_GT(said, last_said) << line;
        EXPECT_LE(said, 2) << line;
        last_said = said;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitingLineTest,
                         ::testing::Values(WaitingLineCase{"get_late", Call::get, 2500, 1, 2},
                                           WaitingLineCase{"post_late", Call::json_post, 2500, 1, 2},
                                           WaitingLineCase{"get_at_once", Call::get, 0, 0, 0},
                                           WaitingLineCase{"post_at_once", Call::json_post, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UrlRequestsTest, PostToAPortNobodyListensOn_NothingWentOutSoNothingIsInDoubt)
{
    point_ports_at(std::to_string(test_support::unused_local_port()));
    CapturedStdout out;
    EXPECT_THROW(url_post(endpoints::create_smart_group, Json::object()), RequestError);
    const PostResult result = url_post(endpoints::create_smart_group, Json::object(), true);
    EXPECT_EQ(result.status, std::nullopt);
    EXPECT_EQ(result.sent_again_after, "");
}

// Each kind of certificate failure is named, with what the advice needs; nothing reaches the
// server before its certificate is verified.
TEST_F(UrlRequestsTest, CertificateFailures_NamedByKind)
{
    using Kind = CertificateProblem::Kind;
    const auto other_authority = test_support::make_test_pki(folder.path() / "other", "other");
    const auto expired = test_support::make_test_pki(folder.path() / "expired", "expired", Validity::expired);
    const auto early = test_support::make_test_pki(folder.path() / "early", "early", Validity::not_yet_valid);
    // This path is never created, and the next one becomes a folder despite its file ending: two
    // ways in which a bundle cannot be read.
    const std::filesystem::path missing_bundle = folder.path() / "no-such-bundle.pem";
    const std::filesystem::path bundle_folder = folder.path() / "bundle-folder.pem";
    std::filesystem::create_directories(bundle_folder);
    struct Case {
        const char* title;
        const test_support::TestPki* server_pki;
        std::string address; // the server's address, typed as the server name
        std::filesystem::path trusted;    // SSL_CERT_FILE
        Kind expected;
        std::string names; // as the TLS library says them; never read from the certificate itself
    };
    // The expired and the not yet valid certificate are each paired with their own authority, so
    // the dates are the only thing wrong with them. The row for another name likewise keeps the
    // right authority and changes only the address.
    const Case cases[] = {
        {"issuer not trusted", &pki, "127.0.0.1", other_authority.ca_certificate, Kind::issuer_not_trusted, ""},
        {"issued for another name", &pki, "127.0.0.2", pki.ca_certificate, Kind::other_name, ""},
        {"expired", &expired, "127.0.0.1", expired.ca_certificate, Kind::expired, ""},
        {"not yet valid", &early, "127.0.0.1", early.ca_certificate, Kind::not_yet_valid, ""},
        {"bundle missing", &pki, "127.0.0.1", missing_bundle, Kind::bundle_unreadable, ""},
        {"bundle a folder", &pki, "127.0.0.1", bundle_folder, Kind::bundle_unreadable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Each row has its own server, as certificate and address differ. Port, server name and
        // bundle are then set to match, which also undoes what the row before left behind.
        HttpsTestServer tls_server(*c.server_pki, c.address);
        point_ports_at(tls_server.port_text());
        state().server_dns = c.address;
        setenv("SSL_CERT_FILE", c.trusted.c_str(), 1);

        const TokenCheckResult result = check_token(endpoints::token_check);
        EXPECT_EQ(result.outcome, TokenCheck::untrusted_certificate) << result.detail;
        EXPECT_EQ(result.certificate.kind, c.expected) << result.detail;
        EXPECT_EQ(result.certificate.names, c.names);
        if (c.expected == Kind::bundle_unreadable) {
            EXPECT_EQ(result.certificate.bundle, c.trusted.string());
            EXPECT_NE(result.detail.find(c.trusted.string()), std::string::npos) << result.detail;
            // An unreadable bundle has to stop the check before a connection is tried, while the
            // other kinds come to light only during a handshake.
            EXPECT_EQ(tls_server.handshakes(), 0) << "nothing is sent with a bundle that cannot be read";
        }
        EXPECT_TRUE(tls_server.requests().empty()) << "a request reached a server whose certificate failed";
    }
}

TEST_F(UrlRequestsTest, ReusedHandle_SeveralRequestsToOnePort_OneHandshake)
{
    CapturedStdout out;
    url_get(endpoints::list_payloads);
    url_post(endpoints::create_smart_group, Json::object());
    url_get(endpoints::list_custom_fields);
    EXPECT_EQ(server.requests().size(), 3U);
    // Reads and writes share one kept connection. A new connection for each request would count
    // three handshakes.
    EXPECT_EQ(server.handshakes(), 1);
}

// A list as long as a large server's payload list: the client offers compression, the server
// compresses, and the list reads as the plain text it was made from.
TEST_F(UrlRequestsTest, LargeList_AnsweredCompressed_ReadsTheSameAsPlain)
{
    Json list = Json::array();
    // 2000 similar entries make the list long and repetitive, so it compresses well; the text
    // outside ASCII shows whether the bytes come back unharmed.
    for (int index = 0; index < 2000; ++index)
        list.push_back({{"id", index}, {"name", "Fileset group " + std::to_string(index)}, {"note", "Gr\xc3\xbcn"}});
    server.script("/" + std::string(url_payloads), {ScriptedAnswer{200, list.dump(), {}, {}}});
    CapturedStdout out;
    const std::optional<Json> read = url_get(endpoints::list_payloads);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, list);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    std::string offered;
    for (const auto& [name, value] : requests[0].headers)
        if (name == "Accept-Encoding")
            offered = value;
    // The offer is checked on its own because the server may compress only what the client says it
    // can read.
    EXPECT_NE(offered.find("gzip"), std::string::npos) << offered;
    const std::vector<std::string> encodings = server.answer_encodings(1);
    ASSERT_EQ(encodings.size(), 1U);
    // Shows that the list really travelled compressed; the equality above would also hold for a
    // plain answer.
    EXPECT_NE(encodings[0], "");
}

// --- The answer limit ------------------------------------------------------------------------

// The limit is lowered to 1 MiB so that a bomb of 64 MiB stands for one of gigabytes.
constexpr std::uint64_t lowered_limit = 1024 * 1024;
// 64 MiB of blanks, which shrink to a small body on the wire. The size of what is sent is
// therefore no guide to the size of what is decoded.
constexpr std::uint64_t bomb_blanks = 64 * lowered_limit;

using test_support::BodyEncoding;
using test_support::compressed;
using test_support::compressed_blanks;

// The encodings are listed in the order in which they were applied: "deflate, gzip" means deflate
// first and gzip around it, so the client has to undo them from the end. An empty text sends no
// Content-Encoding header at all.
ScriptedAnswer encoded(std::string body, std::string encodings)
{
    ScriptedAnswer answer = reply(200, std::move(body));
    answer.content_type = "application/octet-stream";
    if (!encodings.empty())
        answer.headers = {{"Content-Encoding", std::move(encodings)}};
    return answer;
}

// A JSON array of exactly size bytes: "[", blanks, "]".
std::string json_of_size(std::uint64_t size)
{
    // The two brackets count, so the blanks fill size - 2 bytes. The size must be at least 2,
    // because the subtraction is unsigned and would wrap round.
    return "[" + std::string(static_cast<std::size_t>(size - 2), ' ') + "]";
}

struct AnswerSizeCase {
    const char* name;
    ScriptedAnswer answer;
    bool refused;
};

std::vector<AnswerSizeCase> answer_size_cases()
{
    // Announces 2 MiB and sends nothing, so only the announced length can lead to the refusal.
    ScriptedAnswer announced = reply(200, "");
    announced.announced_length = 2 * lowered_limit;
    // The limit itself is still allowed: 1 MiB passes and one byte more is refused. The stacked
    // rows show that the size after the last decoding counts, since a doubly packed bomb is small
    // on the wire and still small after the first step.
    return {
        {"gzip_bomb", encoded(compressed_blanks(bomb_blanks, BodyEncoding::gzip), "gzip"), true},
        {"deflate_bomb", encoded(compressed_blanks(bomb_blanks, BodyEncoding::deflate), "deflate"), true},
        {"gzip_gzip_bomb",
         encoded(compressed(compressed_blanks(bomb_blanks, BodyEncoding::gzip), BodyEncoding::gzip), "gzip, gzip"),
         true},
        {"deflate_gzip_bomb",
         encoded(compressed(compressed_blanks(bomb_blanks, BodyEncoding::deflate), BodyEncoding::gzip),
                 "deflate, gzip"),
         true},
        {"plain_one_byte_over", encoded(json_of_size(lowered_limit + 1), ""), true},
        {"announced_over_nothing_sent", announced, true},
        {"plain_at_the_limit", encoded(json_of_size(lowered_limit), ""), false},
        {"gzip_gzip_at_the_limit",
         encoded(compressed(compressed(json_of_size(lowered_limit), BodyEncoding::gzip), BodyEncoding::gzip),
                 "gzip, gzip"),
         false},
    };
}

class AnswerSizeTest : public UrlRequestsTest, public ::testing::WithParamInterface<AnswerSizeCase> {
protected:
    void SetUp() override
    {
        // Has to run first, because it replaces the whole state and would undo the lowered limit.
        UrlRequestsTest::SetUp();
        state().max_answer_bytes = lowered_limit;
    }

    std::string too_large(const std::string& request) const
    {
        return "The answer to " + request + " is larger than 1 MiB, the most this program reads of an answer.";
    }
};

// Counted as the body is decoded, whatever encodings are stacked; refused at once, not tried again
// (the server would send the same), and said with the request and the limit.
TEST_P(AnswerSizeTest, ListAnswer_PastTheLimit_RefusedAtOnceNamingRequestAndLimit)
{
    // Scripted twice although one request is expected: a second attempt would get the same answer
    // and be seen in the number of requests.
    server.script("/" + std::string(url_payloads), {GetParam().answer, GetParam().answer});
    CapturedStdout out;
    try {
        const std::optional<Json> read = url_get(endpoints::list_payloads);
        EXPECT_FALSE(GetParam().refused) << "read an answer past the limit";
        ASSERT_TRUE(read);
        // The blanks between the brackets disappear in parsing, so an allowed answer of 1 MiB
        // reads as an empty array.
        EXPECT_EQ(read->dump(), "[]");
    } catch (const RequestError& error) {
        EXPECT_TRUE(GetParam().refused) << error.what();
        EXPECT_EQ(std::string(error.what()), too_large("GET " + url(url_payloads)));
    }
    // Holds for allowed and refused answers alike, since an answer past the limit is not asked for
    // again.
    EXPECT_EQ(server.requests().size(), 1U);
    EXPECT_TRUE(waits.empty());
}

TEST_P(AnswerSizeTest, TokenCheckAnswer_PastTheLimit_IsItsOwnOutcome)
{
    server.script(std::string(url_license), {GetParam().answer});
    const TokenCheckResult result = check_token(endpoints::token_check);
    // The check does not throw for an answer past the limit. It reports it in the outcome, with
    // the same sentence that the other calls raise as an error.
    if (GetParam().refused) {
        EXPECT_EQ(result.outcome, TokenCheck::answer_too_large);
        // Joined by hand, since url() would add a second slash in front of url_license.
        EXPECT_EQ(result.detail,
                  too_large("GET https://127.0.0.1:" + server.port_text() + std::string(url_license)));
    } else {
        EXPECT_EQ(result.outcome, TokenCheck::accepted);
    }
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST_P(AnswerSizeTest, PostAnswerRead_PastTheLimit_Refused)
{
    server.script("/" + std::string(url_sg), {GetParam().answer});
    CapturedStdout out;
    try {
        // respond is set, so the caller wants the body. An error here also means that the post is
        // not sent again, which could create the object twice.
        url_post(endpoints::create_smart_group, Json::object(), true);
        EXPECT_FALSE(GetParam().refused) << "read an answer past the limit";
    } catch (const RequestError& error) {
        EXPECT_TRUE(GetParam().refused) << error.what();
        EXPECT_EQ(std::string(error.what()), too_large("POST " + url(url_sg)));
    }
    EXPECT_EQ(server.requests().size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerSizeTest, ::testing::ValuesIn(answer_size_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Proxies -------------------------------------------------------------------------------

// The proxy variables of the process, set for one test and restored after it.
class ProxyEnvironment {
public:
    using Values = std::vector<std::pair<std::string, std::string>>;
    explicit ProxyEnvironment(const Values& set)
    {
        for (const char* name : names)
            unsetenv(name);
        for (const auto& [name, value] : set)
            setenv(name.c_str(), value.c_str(), 1);
    }
    ~ProxyEnvironment()
    {
        for (const char* name : names)
            unsetenv(name);
    }
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

private:
    static constexpr const char* names[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
};

struct ProxyCase {
    const char* name;
    int proxy_status; // what the test proxy answers; 0: it hangs up; -1: nothing listens
    std::string login; // "user:password@" in the proxy's URL, or nothing
    ProxyFailure::Kind expected;
    std::vector<std::string> said; // parts of the sentence
};

const ProxyCase proxy_cases[] = {
    {"login required", 407, "", ProxyFailure::Kind::login_required,
     {"asks for a login (status 407), which this program does not give"}},
    {"login refused", 407, "proxyuser:hunter2@", ProxyFailure::Kind::login_required,
     {"refused the login given in HTTPS_PROXY (status 407)"}},
    {"gateway failure", 502, "", ProxyFailure::Kind::tunnel_refused,
     {"answered the request for a connection to the server with status 502: it could not reach the server"}},
    {"forbidden", 403, "", ProxyFailure::Kind::tunnel_refused, {"with status 403: it does not let this computer through"}},
    {"hangs up", 0, "", ProxyFailure::Kind::closed, {"closed the connection before it reached the server"}},
    {"nothing listens", -1, "", ProxyFailure::Kind::unreachable, {"could not be reached ("}},
};

TEST_F(UrlRequestsTest, TokenCheckThroughAProxyThatFails_NamesTheProxyNeverItsLogin)
{
    for (const ProxyCase& c : proxy_cases) {
        SCOPED_TRACE(c.name);
        std::optional<test_support::TinyConnectProxy> proxy;
        if (c.proxy_status >= 0)
            proxy.emplace(c.proxy_status);
        const int port = proxy ? proxy->port() : test_support::unused_local_port();
        const std::string address = "127.0.0.1:" + std::to_string(port);
        const ProxyEnvironment environment(ProxyEnvironment::Values{{"HTTPS_PROXY", "http://" + c.login + address}});

        const TokenCheckResult result = check_token(endpoints::token_check);

        EXPECT_EQ(result.outcome, TokenCheck::proxy_failed);
        EXPECT_EQ(result.proxy.kind, c.expected);
        EXPECT_EQ(result.proxy.address, address);
        EXPECT_EQ(result.proxy.variable, "HTTPS_PROXY");
        EXPECT_EQ(result.status, c.proxy_status > 0 ? c.proxy_status : 0);
        EXPECT_NE(result.detail.find("the proxy " + address + " (named by HTTPS_PROXY)"), std::string::npos)
            << result.detail;
        for (const std::string& part : c.said)
            EXPECT_NE(result.detail.find(part), std::string::npos) << result.detail;
        EXPECT_EQ(result.detail.find("hunter2"), std::string::npos) << result.detail;
        EXPECT_EQ(result.detail.find("proxyuser"), std::string::npos) << result.detail;
        if (proxy) {
            ASSERT_EQ(proxy->requests().size(), 1U);
            EXPECT_TRUE(proxy->requests()[0].starts_with("CONNECT 127.0.0.1:" + server.port_text() + " "))
                << proxy->requests()[0];
        }
        EXPECT_TRUE(server.requests().empty());
    }
}

TEST_F(UrlRequestsTest, GetThroughAProxyAskingForALogin_TriedFiveTimes_FailureNamesTheProxy)
{
    test_support::TinyConnectProxy proxy(407);
    const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    const ProxyEnvironment environment({{"https_proxy", "http://" + address}, {"HTTPS_PROXY", "http://192.0.2.1:1"}});
    CapturedStdout out;

    const Fetched fetched = url_fetch(endpoints::list_payloads);

    EXPECT_EQ(fetched.body, std::nullopt);
    EXPECT_EQ(fetched.failure, "GET " + url(url_payloads) + " failed five times: the proxy " + address +
                                   " (named by https_proxy) asks for a login (status 407), which this program does "
                                   "not give");
    EXPECT_EQ(proxy.requests().size(), 5U);
    EXPECT_TRUE(waits.empty());
}

TEST_F(UrlRequestsTest, ServerInNoProxy_GoesStraightToTheServer)
{
    test_support::TinyConnectProxy proxy(407);
    const ProxyEnvironment environment(
        {{"HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port())}, {"NO_PROXY", "example.com, 127.0.0.0/8"}});
    EXPECT_EQ(check_token(endpoints::token_check).outcome, TokenCheck::accepted);
    EXPECT_TRUE(proxy.requests().empty());
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(UrlRequestsTest, ProxyNameNotKnown_IsNamedAsSuch)
{
    const ProxyEnvironment environment(ProxyEnvironment::Values{{"ALL_PROXY", "http://u:p@proxy.invalid:3128"}});
    const TokenCheckResult result = check_token(endpoints::token_check);
    EXPECT_EQ(result.outcome, TokenCheck::proxy_failed);
    EXPECT_EQ(result.proxy.kind, ProxyFailure::Kind::unresolvable);
    EXPECT_TRUE(result.detail.starts_with("the proxy proxy.invalid:3128 (named by ALL_PROXY) could not be found"))
        << result.detail;
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UrlRequestsTest, ProxySettingNotAUrl_NamedByItsVariableWithoutQuotingIt)
{
    const ProxyEnvironment environment(ProxyEnvironment::Values{{"HTTPS_PROXY", "http://me:hunter2@pro xy:3128"}});
    const TokenCheckResult result = check_token(endpoints::token_check);
    EXPECT_EQ(result.outcome, TokenCheck::proxy_failed);
    EXPECT_EQ(result.proxy.kind, ProxyFailure::Kind::unreadable);
    EXPECT_EQ(result.detail, "the proxy setting HTTPS_PROXY is not a URL with a host name this program can read");
    EXPECT_TRUE(server.requests().empty());
}

// --- Redirects ------------------------------------------------------------------------------

ScriptedAnswer redirect_to(int status, const std::string& location)
{
    ScriptedAnswer answer = reply(status, "");
    answer.headers = {{"Location", location}};
    return answer;
}

TEST_F(UrlRequestsTest, TokenCheckRedirectedToAnotherServer_NotFollowedAndNamed)
{
    HttpsTestServer other(pki);
    struct Case {
        const char* name;
        int status;
        std::string location;
    };
    const Case cases[] = {
        {"another port", 301, "https://127.0.0.1:" + other.port_text() + std::string(url_license)},
        {"another host", 302, "https://localhost:" + server.port_text() + std::string(url_license)},
        {"another scheme", 307, "http://127.0.0.1:" + server.port_text() + std::string(url_license)},
        {"the default port", 308, "https://127.0.0.1/api/config/v1/server-license"},
        // libcurl would send the login there beside the token.
        {"a login", 302, "https://someone:pw@127.0.0.1:" + server.port_text() + std::string(url_license)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = server.requests().size();
        server.script(std::string(url_license), {redirect_to(c.status, c.location)});
        const TokenCheckResult result = check_token(endpoints::token_check);
        EXPECT_EQ(result.outcome, TokenCheck::redirected_elsewhere);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.redirect_to, c.location);
        EXPECT_EQ(server.requests().size(), before + 1);
    }
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(UrlRequestsTest, TokenCheckRedirectedWithinTheServer_FollowedWithTheToken)
{
    server.script(std::string(url_license),
                  {redirect_to(301, "https://127.0.0.1:" + server.port_text() + "/moved"),
                   redirect_to(302, "https://127.0.0.1:" + server.port_text() + "/moved")});
    server.script("/moved", {reply(200, "{}"), reply(401, "{}")});
    EXPECT_EQ(check_token(endpoints::token_check).outcome, TokenCheck::accepted);
    EXPECT_EQ(check_token(endpoints::token_check).outcome, TokenCheck::refused);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4U);
    EXPECT_EQ(requests[1].path, "/moved");
    EXPECT_EQ(client_headers(requests[1]), (std::vector<std::pair<std::string, std::string>>{{"Authorization", token}}));
}

TEST_F(UrlRequestsTest, TokenCheckRedirectedInACircle_GivesUpAsAnUnexpectedAnswer)
{
    server.script(std::string(url_license), std::vector<ScriptedAnswer>(20, redirect_to(302, std::string(url_license))));
    const TokenCheckResult result = check_token(endpoints::token_check);
    EXPECT_EQ(result.outcome, TokenCheck::unexpected_answer);
    EXPECT_EQ(result.status, 302);
    EXPECT_EQ(server.requests().size(), 11U);
}

TEST_F(UrlRequestsTest, GetAnsweredWithARedirect_NotFollowed_FailureNamesWhereTo)
{
    HttpsTestServer other(pki);
    const std::string elsewhere = "https://127.0.0.1:" + other.port_text() + "/list";
    server.script("/" + std::string(url_payloads), std::vector<ScriptedAnswer>(5, redirect_to(302, elsewhere)));
    CapturedStdout out;
    const Fetched fetched = url_fetch(endpoints::list_payloads);
    EXPECT_EQ(fetched.body, std::nullopt);
    EXPECT_EQ(fetched.status, std::optional<long>(302));
    EXPECT_EQ(fetched.failure, "GET " + url(url_payloads) + " was answered with status 302 five times: a redirect to " +
                                   elsewhere + ", which this program does not follow");
    EXPECT_TRUE(other.requests().empty());
}

// The address is the server's words: a message shows it cut and with its control characters visible.
TEST_F(UrlRequestsTest, RedirectAddressInAFailure_ShownCutAndVisible)
{
    HttpAttempt answer;
    answer.status = 302;
    answer.redirect_to = "https://a.example/\x1b[31m\r\n" + std::string(300, 'p');
    state().transport = [&answer](const HttpRequest&) { return answer; };
    CapturedStdout out;
    const Fetched fetched = url_fetch(endpoints::list_payloads);
    EXPECT_NE(fetched.failure.find("a redirect to https://a.example/\\x1b[31m\\r\\npp"), std::string::npos)
        << fetched.failure;
    EXPECT_NE(fetched.failure.find("p...("), std::string::npos) << fetched.failure;
    EXPECT_EQ(fetched.failure.find('\x1b'), std::string::npos);
    EXPECT_EQ(fetched.failure.find('\n'), std::string::npos);
}

// --- Failures named by how the last attempt ended ---------------------------------------------

struct FailureWordsCase {
    const char* name;
    std::vector<HttpAttempt> attempts; // the last repeats
    std::string words;                 // after "GET {url} "
    std::optional<long> status;
};

HttpAttempt answered(long status)
{
    HttpAttempt attempt;
    attempt.status = status;
    attempt.body = "{}";
    return attempt;
}

HttpAttempt failed(HttpAttempt::Failure failure, std::string error)
{
    HttpAttempt attempt;
    attempt.failure = failure;
    attempt.error = std::move(error);
    return attempt;
}

TEST_F(UrlRequestsTest, GetThatBringsNoSuccess_FailureNamesTheLastStatusOrWhatEndedIt)
{
    using F = HttpAttempt::Failure;
    const FailureWordsCase cases[] = {
        {"busy every time", {answered(503)}, "was answered with status 503 five times: the server failed", 503},
        {"no such object", {answered(404)}, "was answered with status 404 five times: the server has no such endpoint or object",
         404},
        {"busy, then missing", {answered(503), answered(503), answered(404)},
         "failed five times; the last attempt was answered with status 404: the server has no such endpoint or object", 404},
        {"refused every time", {failed(F::connection, "Connection refused")}, "failed five times: Connection refused",
         std::nullopt},
        {"answered, then the connection lost", {answered(500), failed(F::connection, "Recv failure")},
         "failed five times; the last attempt failed: Recv failure", 500},
        {"timed out", {failed(F::read_timeout, "a read time-out: no data from the server for 30 seconds")},
         "failed five times: a read time-out: no data from the server for 30 seconds", std::nullopt},
    };
    for (const FailureWordsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t sent = 0;
        state().transport = [&](const HttpRequest&) { return c.attempts[std::min(sent++, c.attempts.size() - 1)]; };
        CapturedStdout out;
        const Fetched fetched = url_fetch(endpoints::list_payloads);
        EXPECT_EQ(sent, 5U);
        EXPECT_EQ(fetched.body, std::nullopt);
        EXPECT_EQ(fetched.failure, "GET " + url(url_payloads) + " " + c.words);
        EXPECT_EQ(fetched.status, c.status);
    }
    state().transport = [](const HttpRequest&) { return answered(200); };
    const Fetched success = url_fetch(endpoints::list_payloads);
    EXPECT_EQ(success.body, Json::object());
    EXPECT_EQ(success.failure, "");
}

TEST_F(UrlRequestsTest, PostWithoutAnyAnswer_ResultSaysWhatEndedIt)
{
    state().transport = [](const HttpRequest&) { return failed(HttpAttempt::Failure::connection, "Connection reset"); };
    CapturedStdout out;
    const PostResult result = url_post(endpoints::create_query, Json::object(), true);
    EXPECT_EQ(result.answer, std::nullopt);
    EXPECT_EQ(result.failure, "POST " + url(url_iq) + " failed five times: Connection reset");
}

// --- Content-Disposition --------------------------------------------------------------------

struct DispositionCase {
    const char* filename;
    const char* expected;
};

// The test server decodes percent signs in header values, so filename* is checked here.
TEST(ContentDisposition, FileNames_AreQuotedEscapedAndEncoded)
{
    // Control characters such as line breaks, tab and 7f are dropped, so a file name cannot start
    // a new header line. Each character outside ASCII becomes one underscore in filename, however
    // many bytes it has, and the full name follows percent-encoded in filename*. The bytes c3 bc
    // thus turn into "_" in the first and "%C3%BC" in the second. A name within ASCII gets no
    // filename* at all.
    const DispositionCase cases[] = {
        {"WiFi.mobileconfig", "attachment; filename=\"WiFi.mobileconfig\""},
        {"My Profile (1).mobileconfig", "attachment; filename=\"My Profile (1).mobileconfig\""},
        {"a\"b\\c", "attachment; filename=\"a\\\"b\\\\c\""},
        {"a\r\nb\x7f\tc", "attachment; filename=\"abc\""},
        {"Gr\xc3\xbcn.mobileconfig",
         "attachment; filename=\"Gr_n.mobileconfig\"; filename*=UTF-8''Gr%C3%BCn.mobileconfig"},
        {"\xe6\x97\xa5\xe6\x9c\xac \"x\".plist",
         "attachment; filename=\"__ \\\"x\\\".plist\"; filename*=UTF-8''%E6%97%A5%E6%9C%AC%20%22x%22.plist"},
        {"\xc3\xa9\n%;", "attachment; filename=\"_%;\"; filename*=UTF-8''%C3%A9%25%3B"},
    };
    for (const DispositionCase& c : cases)
        EXPECT_EQ(content_disposition(c.filename), c.expected) << c.filename;
}

} // namespace

namespace {

// Standard input replaced by text for the console prompts.
class PipedStdin {
public:
    // input_ is initialised first because it is declared first. Setting the new buffer returns the
    // old one, which is kept for the destructor.
    explicit PipedStdin(const std::string& text) : input_(text), previous_(std::cin.rdbuf(input_.rdbuf())) {}
    // input_ still exists while this runs, so std::cin never points at a destroyed buffer.
    ~PipedStdin() { std::cin.rdbuf(previous_); }
    // A copy would put the old buffer back a second time, possibly while the original is still in
    // use.
    PipedStdin(const PipedStdin&) = delete;
    PipedStdin& operator=(const PipedStdin&) = delete;

private:
    std::istringstream input_;
    std::streambuf* previous_;
};

// The console's two questions of this module, in the order the console asks them.
std::optional<std::string> ask_both()
{
    const std::optional<std::string> missing = ask_server();
    return missing ? missing : ask_token();
}

TEST(UrlRequestsConsole, UserInput_PromptsAndKeepsTheTokenAsTyped)
{
    state() = State();
    PipedStdin in("zt.example.com\n  Tok en \"x\"  \n");
    CapturedStdout out;
    EXPECT_EQ(ask_both(), std::nullopt);
    EXPECT_EQ(state().server_dns, "zt.example.com");
    EXPECT_EQ(state().api_token, "  Tok en \"x\"  ");
    EXPECT_EQ(state().header_options, (std::map<std::string, std::string>{{"Authorization", "  Tok en \"x\"  "}}));
    EXPECT_EQ(out.text(), "Server DNS: Enter API Token: ");
    state() = State();
}

TEST(UrlRequestsConsole, UserInput_InputEnds_NamesTheAnswerNotGiven)
{
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"", "the server address"},
        {"zt.example.com", "the API token"},
        {"zt.example.com\n", "the API token"},
        // A last line without its line break is an answer all the same.
        {"zt.example.com\ntok", std::nullopt},
    };
    for (const auto& [input, missing] : cases) {
        SCOPED_TRACE(input);
        state() = State();
        PipedStdin in(input);
        CapturedStdout out;
        EXPECT_EQ(ask_both(), missing);
        EXPECT_EQ(state().api_token, missing ? "" : "tok");
    }
    state() = State();
}

} // namespace
