// Dashboard panels re-pointed from the query numbers of the pack to those the server gave.
#include "engine/passes/dashboard_repoint.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::repoint_dashboard;

// The dashboards are JSON text, parsed anew for each row. file_id is the number to look for,
// new_id the one to write, and traces the exact standard output, where an empty string means that
// nothing may be printed.
struct RepointCase {
    const char* name;
    std::string dashboard;
    long long file_id;
    long long new_id;
    std::string expected;
    std::string traces;
};

// Targets are matched by number, not by spelling: 7, "7" and "07" all become the text "130", while
// "7 " and 7.0 do not count. Only the first target of a panel is considered. Panels print
// "Replacing" and sub-panels "Swap", so the trace also shows at which level a change was made. The
// query with rate() needs the R"j( delimiter because its text contains a parenthesis followed by a
// quote, which would end a plain raw string.
const RepointCase repoint_cases[] = {
    {"panel and sub-panel targets both re-pointed",
     R"({"panels": [{"targets": [{"target": "7"}], "panels": [{"targets": [{"target": "7"}]}]}]})", 7, 130,
     R"({"panels": [{"targets": [{"target": "130"}], "panels": [{"targets": [{"target": "130"}]}]}]})",
     "Replacing ID: 7 with ID: 130\nSwap ID: 7 with ID: 130\n"},
    {"numeric target becomes text", R"({"panels": [{"targets": [{"target": 7, "refId": "A"}]}]})", 7, 130,
     R"({"panels": [{"targets": [{"target": "130", "refId": "A"}]}]})", "Replacing ID: 7 with ID: 130\n"},
    {"other query number left alone", R"({"panels": [{"targets": [{"target": "8"}]}]})", 7, 130,
     R"({"panels": [{"targets": [{"target": "8"}]}]})", ""},
    {"second target left alone", R"({"panels": [{"targets": [{"target": "1"}, {"target": "7"}]}]})", 7, 130,
     R"({"panels": [{"targets": [{"target": "1"}, {"target": "7"}]}]})", ""},
    {"non-numeric first target left alone", R"j({"panels": [{"targets": [{"target": "sum(rate(x[5m]))"}]}]})j",
     7, 130, R"j({"panels": [{"targets": [{"target": "sum(rate(x[5m]))"}]}]})j", ""},
    {"text that starts with the number left alone", R"({"panels": [{"targets": [{"target": "7 "}]}]})", 7, 130,
     R"({"panels": [{"targets": [{"target": "7 "}]}]})", ""},
    {"empty first target left alone", R"({"panels": [{"targets": [{"target": ""}]}]})", 7, 130,
     R"({"panels": [{"targets": [{"target": ""}]}]})", ""},
    {"null first target left alone", R"({"panels": [{"targets": [{"target": null}]}]})", 7, 130,
     R"({"panels": [{"targets": [{"target": null}]}]})", ""},
    {"real first target left alone", R"({"panels": [{"targets": [{"target": 7.0}]}]})", 7, 130,
     R"({"panels": [{"targets": [{"target": 7.0}]}]})", ""},
    {"missing target left alone", R"({"panels": [{"targets": [{"expr": "up"}]}]})", 7, 130,
     R"({"panels": [{"targets": [{"expr": "up"}]}]})", ""},
    {"empty targets left alone", R"({"panels": [{"targets": []}]})", 7, 130, R"({"panels": [{"targets": []}]})",
     ""},
    {"first target not an object left alone", R"({"panels": [{"targets": ["7"]}]})", 7, 130,
     R"({"panels": [{"targets": ["7"]}]})", ""},
    {"dashboard without panels unchanged", R"({"title": "T", "rows": []})", 7, 130, R"({"title": "T", "rows": []})",
     ""},
    {"panel without targets searched through its sub-panels only, no deeper",
     R"({"panels": [{"type": "row", "panels": [{"targets": [{"target": "7"}],
                                                "panels": [{"targets": [{"target": "7"}]}]}]}]})",
     7, 130,
     R"({"panels": [{"type": "row", "panels": [{"targets": [{"target": "130"}],
                                                "panels": [{"targets": [{"target": "7"}]}]}]}]})",
     "Swap ID: 7 with ID: 130\n"},
    {"panels in order, each traced",
     R"({"panels": [{"targets": [{"target": "7"}]}, {"targets": [{"target": "9"}]}, {"targets": [{"target": "07"}]}]})",
     7, 130,
     R"({"panels": [{"targets": [{"target": "130"}]}, {"targets": [{"target": "9"}]}, {"targets": [{"target": "130"}]}]})",
     "Replacing ID: 7 with ID: 130\nReplacing ID: 7 with ID: 130\n"},
};

TEST(RepointDashboard, FirstTargets_RepointedOnlyWhenTheyNameTheQuery)
{
    for (const auto& test_case : repoint_cases) {
        SCOPED_TRACE(test_case.name);
        // The dashboard is changed in place, so each row needs its own freshly parsed copy.
        Json dashboard = Json::parse(test_case.dashboard);
        // Must exist before the call, as it collects what is printed from then on.
        test_support::CapturedStdout captured;
        repoint_dashboard(dashboard, test_case.file_id, test_case.new_id);
        // Both sides are compared as parsed JSON, so spacing does not matter, but the number 130
        // in place of the text "130" would fail.
        EXPECT_EQ(dashboard, Json::parse(test_case.expected));
        EXPECT_EQ(captured.text(), test_case.traces);
    }
}

TEST(RepointDashboard, LaterQueryWithEarlierNewId_TakesOverItsTargets)
{
    // Query 7 is created as 9; query 9 of the same pack then claims the panel that now says 9.
    Json dashboard = Json::parse(R"({"panels": [{"targets": [{"target": "7"}]}, {"targets": [{"target": "9"}]}]})");
    // Leaves "9" in both panels, so the next call cannot tell them apart and turns both into
    // "131". The order of the calls matters: with 9 to 131 first and 7 to 9 second, the panels
    // would end as "9" and "131".
    repoint_dashboard(dashboard, 7, 9);
    repoint_dashboard(dashboard, 9, 131);
    EXPECT_EQ(dashboard, Json::parse(R"({"panels": [{"targets": [{"target": "131"}]}, {"targets": [{"target": "131"}]}]})"));
}

// Covers JSON that parses but is not shaped like a dashboard. The call must neither throw nor add
// or convert anything.
TEST(RepointDashboard, OddShapes_LeftExactlyAsTheyWere)
{
    // The shapes put a wrong type at each level in turn: the document itself, panels as an object,
    // panels that are a number, text, null or an array, and targets and sub-panels that are not
    // arrays.
    const std::vector<std::string> shapes = {
        "[]", "null", R"({"panels": {"targets": [{"target": "7"}]}})", R"({"panels": [1, "7", null, []]})",
        R"({"panels": [{"targets": {"target": "7"}, "panels": "7"}]})",
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape);
        Json dashboard = Json::parse(shape);
        // Searches for 7, the number these shapes contain, so a target wrongly accepted in one of
        // them would show up as 130.
        repoint_dashboard(dashboard, 7, 130);
        EXPECT_EQ(dashboard, Json::parse(shape));
    }
}

} // namespace
