// The inventory query and dashboard pass against a stand-in server.
#include "engine/passes/queries_dashboards.h"

#include "engine/base/run_error.h"
#include "engine/base/workspace.h"
#include "engine/passes/run_state.h"
#include "support/pass_test.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using test_support::FakeAnswer;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Both paths are relative; the server's address is put in front of them, as the full URLs checked
// in the first test show.
constexpr std::string_view group_path = "inv/api/v1/query_group/";
constexpr std::string_view query_path = "inv/api/v1/query/";

class QueryDashboardPass : public test_support::PassTest {
protected:
    QueryDashboardPass()
    {
        // Query groups are 55, 56, ...; a query's new id is looked up by the id in its file.
        rest.answer = [this](std::string_view path, const Json& body) {
            // The count goes up after use, so the first group gets 55 and the second 56. Tests
            // tell from these numbers which group a query was put in.
            if (path == group_path)
                return FakeAnswer{201, Json{{"id", 55 + groups_created++}, {"name", body["name"]}}};
            // at() throws for an id that is not in new_ids, so a test that adds a query with
            // another id must extend the map first.
            if (path == query_path)
                return FakeAnswer{201, Json{{"id", new_ids.at(body["id"].get<long long>())},
                                            {"name", body["name"]}}};
            // A request to any other path gets a 404 with an empty object, without the id that a
            // creation would return.
            return FakeAnswer{404, Json::object()};
        };
    }

    // The file is indented over several lines, while the tests compare request bodies as JSON
    // values, so its layout does not matter to them.
    static void add_query(const fs::path& collection_folder, const std::string& file_name, long long id,
                          const std::string& name)
    {
        test_support::write_file(collection_folder / file_name,
                                 Json{{"id", id}, {"name", name}, {"sql", "SELECT 1"}}.dump(2));
    }

    std::string dashboard_path_text(const std::string& file_name) const
    {
        return engine::workspace().dashboards.string() + "/" + file_name;
    }

    int groups_created = 0;
    // Maps the id in a query's file to the id the server gives it. The fixture is built afresh for
    // each test, so these entries and the group count start over.
    std::map<long long, long long> new_ids{{7, 130}, {8, 131}};
};

TEST_F(QueryDashboardPass, QueriesWithDashboard_RepointedFileWrittenAndLogged)
{
    const fs::path pack = add_collection("Disk Usage");
    add_query(pack, "IQ_free.json", 7, "Free space");
    const std::string dashboard = R"({
  "title": "Disk \u00fc",
  "panels": [
    {"id": 1, "targets": [{"target": "7", "refId": "A"}, {"target": "8"}]},
    {"id": 2, "type": "row", "panels": [{"targets": [{"target": 7}]}, {"targets": [{"target": "x"}]}]}
  ]
})";
    test_support::write_file(pack / "DR_disk.json", dashboard);

    test_support::CapturedStdout traces;
    engine::query_dashboard_pass(run);

    EXPECT_THAT(rest.bodies_sent_to(group_path), ElementsAre(Json{{"name", "Disk Usage"}}));
    EXPECT_THAT(rest.bodies_sent_to(query_path),
                ElementsAre(Json{{"id", 7}, {"name", "Free space"}, {"sql", "SELECT 1"}, {"group", 55}}));
    EXPECT_EQ(rest.requests.front().url, "https://zt.example:20445/inv/api/v1/query_group/");
    EXPECT_EQ(rest.requests.back().url, "https://zt.example:20445/inv/api/v1/query/");
    EXPECT_EQ(test_support::read_file(engine::workspace().dashboards / "DR_disk.json"),
              R"({"title": "Disk \u00fc", "panels": [)"
              R"({"id": 1, "targets": [{"target": "130", "refId": "A"}, {"target": "8"}]}, )"
              R"({"id": 2, "type": "row", "panels": [{"targets": [{"target": "130"}]}, {"targets": [{"target": "x"}]}]}]})");
    EXPECT_THAT(log.lines, ElementsAre("\nInventory Queries:", "    Inventory Query: IQ_free.json", "\nDashboard:",
                                       "\n    Dashboard file created: " + dashboard_path_text("DR_disk.json")));
    EXPECT_THAT(traces.text(), HasSubstr("Replacing ID: 7 with ID: 130\n"));
    EXPECT_THAT(traces.text(), HasSubstr("Swap ID: 7 with ID: 130\n"));
    EXPECT_THAT(traces.text(), HasSubstr(R"({"id":7,"name":"Free space","sql":"SELECT 1","group":55})"));
    EXPECT_EQ(test_support::read_file(pack / "DR_disk.json"), dashboard);
}

TEST_F(QueryDashboardPass, QueriesWithoutDashboard_OneCreatedLinePerQueryAndNoFile)
{
    const fs::path pack = add_collection("Reports");
    add_query(pack, "IQ_a.json", 7, "Alpha");
    add_query(pack, "IQ_b.json", 8, "Beta");
    std::vector<std::string> listed;
    for (const auto& file : engine::list_matching(pack, "IQ_*"))
        listed.push_back(file.filename().string());
    const std::map<std::string, std::string> names{{"IQ_a.json", "Alpha"}, {"IQ_b.json", "Beta"}};

    engine::query_dashboard_pass(run);

    ASSERT_EQ(listed.size(), 2u);
    EXPECT_THAT(log.lines, ElementsAre("\nInventory Queries:", "    Inventory Query: " + listed[0],
                                       "    Inventory Query: " + listed[1],
                                       "\n Inventory Query created: " + names.at(listed[0]),
                                       "\n Inventory Query created: " + names.at(listed[1])));
    for (const auto& query : rest.bodies_sent_to(query_path))
        EXPECT_EQ(query["group"], 55);
    EXPECT_FALSE(fs::exists(engine::workspace().dashboards) && !fs::is_empty(engine::workspace().dashboards));
}

TEST_F(QueryDashboardPass, DashboardWithoutQueries_IgnoredAndNothingSent)
{
    test_support::write_file(add_collection("Lonely") / "DR_lonely.json", "not even JSON");

    engine::query_dashboard_pass(run);

    EXPECT_TRUE(rest.requests.empty());
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(fs::exists(engine::workspace().dashboards / "DR_lonely.json"));
}

TEST_F(QueryDashboardPass, SeveralQueries_EachGroupedAndRepointedInTurn)
{
    const fs::path first = add_collection("First");
    const fs::path second = add_collection("Second");
    add_query(first, "IQ_seven.json", 7, "Seven");
    add_query(first, "IQ_eight.json", 8, "Eight");
    test_support::write_file(first / "DR_board.json",
                             R"({"panels": [{"targets": [{"target": "8"}]}, {"targets": [{"target": "7"}]}]})");
    add_query(second, "IQ_other.json", 8, "Other");

    engine::query_dashboard_pass(run);

    EXPECT_THAT(rest.bodies_sent_to(group_path), ElementsAre(Json{{"name", "First"}}, Json{{"name", "Second"}}));
    const auto queries = rest.bodies_sent_to(query_path);
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_EQ(queries[0]["group"], 55);
    EXPECT_EQ(queries[1]["group"], 55);
    EXPECT_EQ(queries[2]["group"], 56);
    EXPECT_EQ(test_support::read_file(engine::workspace().dashboards / "DR_board.json"),
              R"({"panels": [{"targets": [{"target": "131"}]}, {"targets": [{"target": "130"}]}]})");
}

TEST_F(QueryDashboardPass, TwoCollectionsWithSameDashboardName_LaterOneRemains)
{
    const fs::path first = add_collection("First");
    const fs::path second = add_collection("Second");
    add_query(first, "IQ_q.json", 7, "Q");
    add_query(second, "IQ_q.json", 8, "Q");
    test_support::write_file(first / "DR_same.json", R"({"from": "first", "panels": []})");
    test_support::write_file(second / "DR_same.json", R"({"from": "second", "panels": []})");

    engine::query_dashboard_pass(run);

    EXPECT_EQ(test_support::read_file(engine::workspace().dashboards / "DR_same.json"),
              R"({"from": "second", "panels": []})");
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(),
                         "\n    Dashboard file created: " + dashboard_path_text("DR_same.json")),
              2);
}

TEST_F(QueryDashboardPass, RealWorldDashboards_WrittenUnchangedAsOneLine)
{
    const fs::path realworld = fs::path(ZT_FIXTURES_DIR) / "realworld" / "dashboards";
    const fs::path expected_texts = fs::path(ZT_FIXTURES_DIR) / "dashboard_text";
    for (const auto& entry : fs::directory_iterator(realworld)) {
        const std::string name = entry.path().filename().string();
        const fs::path pack = add_collection("Real " + name);
        add_query(pack, "IQ_q.json", 7, "Q");
        fs::copy_file(entry.path(), pack / ("DR_" + name));
    }

    engine::query_dashboard_pass(run);

    for (const auto& entry : fs::directory_iterator(realworld)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const std::string written = test_support::read_file(engine::workspace().dashboards / ("DR_" + name));
        EXPECT_EQ(written, test_support::read_file(expected_texts / name));
        EXPECT_EQ(Json::parse(written), Json::parse(test_support::read_file(entry.path())));
    }
}

TEST_F(QueryDashboardPass, QueryAnswerWithoutId_EndsRunNamingCollectionAndStep)
{
    const fs::path pack = add_collection("Broken");
    add_query(pack, "IQ_q.json", 7, "Q");
    test_support::write_file(pack / "DR_b.json", R"({"panels": []})");
    rest.answer = [](std::string_view path, const Json&) {
        if (path == group_path)
            return FakeAnswer{201, Json{{"id", 55}}};
        return FakeAnswer{400, Json{{"detail", "query rejected"}}};
    };

    try {
        engine::query_dashboard_pass(run);
        FAIL() << "no RunError";
    } catch (const engine::RunError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Collection Broken"));
        EXPECT_THAT(error.what(), HasSubstr("creating the inventory query from IQ_q.json"));
        EXPECT_THAT(error.what(), HasSubstr("query rejected"));
    }
    EXPECT_FALSE(fs::exists(engine::workspace().dashboards / "DR_b.json"));
}

TEST_F(QueryDashboardPass, QueryGroupWithoutAnswer_EndsRunNamingCollection)
{
    add_query(add_collection("Silent"), "IQ_q.json", 7, "Q");
    rest.answer = [](std::string_view, const Json&) { return FakeAnswer{0, std::nullopt, true}; };

    try {
        engine::query_dashboard_pass(run);
        FAIL() << "no RunError";
    } catch (const engine::RunError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Collection Silent: creating the query group failed"));
    }
}

struct FileCheckCase {
    const char* name;
    // A map keeps the names sorted, so the files are written in name order, whatever the order in
    // the row.
    std::map<std::string, std::string> files;
    // The problems are compared by position, so a row with several would have to list them in the
    // order reported.
    std::vector<std::pair<std::string, std::string>> problems; // file, problem
};

TEST(CheckQueryDashboardFiles, PackFiles_ProblemsReportedByFile)
{
    const std::string query = R"({"id": 7, "name": "Q"})";
    const FileCheckCase cases[] = {
        {"query and dashboard fine", {{"IQ_q.json", query}, {"DR_d.json", R"({"title": "no panels"})"}}, {}},
        {"query without extension", {{"IQ_q", query}}, {}},
        {"query not JSON", {{"IQ_q.json", "{"}}, {{"IQ_q.json", "is not valid JSON (line 1, column 2)"}}},
        {"query not an object", {{"IQ_q.json", "[7]"}}, {{"IQ_q.json", "is not an inventory query (a JSON object)"}}},
        {"query id missing beside a dashboard", {{"IQ_q.json", R"({"name": "Q"})"}, {"DR_d.json", "{}"}},
         {{"IQ_q.json", "has no whole-number \"id\""}}},
        {"query id text beside a dashboard", {{"IQ_q.json", R"({"id": "7"})"}, {"DR_d.json", "{}"}},
         {{"IQ_q.json", "has no whole-number \"id\""}}},
        {"query id real beside a dashboard", {{"IQ_q.json", R"({"id": 7.5})"}, {"DR_d.json", "{}"}},
         {{"IQ_q.json", "has no whole-number \"id\""}}},
        // Only the re-pointing of a dashboard reads a query's own "id".
        {"query id missing, no dashboard", {{"IQ_q.json", R"({"name": "Q"})"}}, {}},
        {"query id text, no dashboard", {{"IQ_q.json", R"({"id": "7"})"}}, {}},
        {"dashboard not an object", {{"IQ_q.json", query}, {"DR_d.json", "[]"}},
         {{"DR_d.json", "is not a dashboard (a JSON object)"}}},
        {"dashboard without queries not read", {{"DR_d.json", "broken"}}, {}},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        test_support::TemporaryFolder pack;
        for (const auto& [file_name, content] : test_case.files)
            test_support::write_file(pack.path() / file_name, content);
        const auto problems = engine::check_query_dashboard_files(engine::FolderListing(pack.path()));
        ASSERT_EQ(problems.size(), test_case.problems.size());
        for (std::size_t i = 0; i < problems.size(); ++i) {
            EXPECT_EQ(problems[i].file, test_case.problems[i].first);
            EXPECT_EQ(problems[i].problem, test_case.problems[i].second);
        }
    }
}

} // namespace

namespace {

// The server's ids that the pass sends on (the group's, in every query) or writes (the query's,
// into the dashboard), and what the pass makes of each.
struct IdentifierCase {
    const char* name;
    Json group_id;
    Json query_id;
    bool dashboard;
    std::string stop;       // empty: the pass completes
    Json recorded_query_id; // the query's id in the record, when the pass completes
};

void PrintTo(const IdentifierCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::string group_stop = "Collection C: creating the query group failed: the server's \"id\" is not a whole "
                               "number of 0 or more, as the server's identifiers are, so the run cannot send it on: ";
const std::string query_stop = "Collection C: creating the inventory query from IQ_q.json failed: the server's \"id\" "
                               "is not a whole number of 0 or more, as the server's identifiers are, so the run "
                               "cannot send it on: ";

const IdentifierCase identifier_cases[] = {
    {"WholeNumbers", 55, 130, true, "", 130},
    {"GroupZero", 0, 130, true, "", 130},
    {"GroupText", "55", 130, true, group_stop + R"({"id":"55","name":"C"})", nullptr},
    {"GroupTrue", true, 130, false, group_stop + R"({"id":true,"name":"C"})", nullptr},
    {"GroupFraction", 1.5, 130, false, group_stop + R"({"id":1.5,"name":"C"})", nullptr},
    {"GroupNegative", -55, 130, true, group_stop + R"({"id":-55,"name":"C"})", nullptr},
    {"GroupObject", Json{{"id", 55}}, 130, false, group_stop + R"({"id":{"id":55},"name":"C"})", nullptr},
    {"QueryIdTextForDashboard", 55, "130", true, query_stop + R"({"id":"130","name":"Q"})", nullptr},
    {"QueryIdNegativeForDashboard", 55, -130, true, query_stop + R"({"id":-130,"name":"Q"})", nullptr},
    // Without a dashboard nothing reads the query's id: one of another type is left out of the record.
    {"QueryIdTextWithoutDashboard", 55, "130", false, "", nullptr},
    {"QueryIdFractionWithoutDashboard", 55, 1.5, false, "", nullptr},
    {"QueryIdWithoutDashboard", 55, 130, false, "", 130},
};

class QueryDashboardIdentifiers : public QueryDashboardPass, public ::testing::WithParamInterface<IdentifierCase> {};

} // namespace

TEST_P(QueryDashboardIdentifiers, SentOnOnlyAsTheServersWholeNumbers)
{
    const IdentifierCase& c = GetParam();
    const fs::path pack = add_collection("C");
    add_query(pack, "IQ_q.json", 7, "Q");
    if (c.dashboard)
        test_support::write_file(pack / "DR_q.json", R"({"panels": [{"targets": [{"target": "7"}]}]})");
    rest.answer = [&c](std::string_view path, const Json& body) {
        if (path == group_path)
            return FakeAnswer{201, Json{{"id", c.group_id}, {"name", body["name"]}}};
        return FakeAnswer{201, Json{{"id", c.query_id}, {"name", body["name"]}}};
    };

    std::string stop;
    try {
        engine::query_dashboard_pass(run);
    } catch (const engine::RunError& error) {
        stop = error.what();
    }

    EXPECT_EQ(c.stop, stop);
    const auto queries = rest.bodies_sent_to(query_path);
    const fs::path output = engine::workspace().dashboards / "DR_q.json";
    if (c.stop.starts_with(group_stop)) {
        EXPECT_TRUE(queries.empty());
        return;
    }
    ASSERT_EQ(1u, queries.size());
    EXPECT_EQ(c.group_id, queries.front()["group"]);
    if (!c.stop.empty()) {
        EXPECT_FALSE(fs::exists(output));
        return;
    }
    if (c.dashboard) {
        EXPECT_EQ(R"({"panels": [{"targets": [{"target": ")" + c.query_id.dump() + R"("}]}]})",
                  test_support::read_file(output));
    }
    const Json& query = run.record.json()["collections"][0]["queries"][0];
    EXPECT_EQ(c.recorded_query_id, query.value("id", Json())) << query;
}

INSTANTIATE_TEST_SUITE_P(Answers, QueryDashboardIdentifiers, ::testing::ValuesIn(identifier_cases),
                         [](const auto& info) { return std::string(info.param.name); });
