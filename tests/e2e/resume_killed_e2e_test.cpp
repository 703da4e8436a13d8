// A console run ended with SIGKILL while one write is in flight, then resumed with
// main_app --resume last, against the simulator as the real server answers (payloads with only
// their id, name and parent_id). For each kind of write, once with the server's work done but
// not yet answered (late) and once not yet done (stalled): the resumed run completes, and the
// server ends holding what one uninterrupted run holds, but for objects the resumed run names
// in its last lines as ones that may exist twice (and marks so in its record). Nothing may be
// missing, and nothing may be there twice unannounced.
// ZT_E2E_SHOW_OUTPUT=1 prints each resumed run's output.
#include "support/e2e_fixture.h"
#include "support/server_objects.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::completion_line;
using e2e::EndToEndTest;

// Name order: Android, Apple TV, Windows, macOS. Between them they have every kind of write.
const std::vector<std::pair<std::string, std::string>> four_packs{
    {"android", "Android Fleet Inventory"},
    {"tvos", "Apple TV Conference Rooms"},
    {"windows", "Windows Endpoint Baseline"},
    {"macos", "macOS Security Essentials"},
};

enum class Held { late, stalled };

struct KilledCase {
    const char* name;
    std::string path; // the POST held when the run is killed
    int skip;         // requests of that path let through before
    Held held;
};

void PrintTo(const KilledCase& killed_case, std::ostream* out)
{
    *out << killed_case.name;
}

// The record entries that stand for a table's objects on the server.
const std::map<std::string, std::vector<std::string>> record_kinds_of_table{
    {"payloads", {"filesets", "profiles"}},
    {"smart_groups", {"smart_groups"}},
    {"deployments", {"deployment"}},
    {"query_groups", {"query_group"}},
    {"queries", {"queries"}},
};

// Each row of a table as text, counted.
std::multiset<std::string> rows_of(const Json& table)
{
    std::multiset<std::string> rows;
    for (const Json& row : table)
        rows.insert(row.dump());
    return rows;
}

// The rows of `from` not matched one for one in `without`.
std::vector<Json> rows_beyond(const Json& from, const Json& without)
{
    std::multiset<std::string> left = rows_of(without);
    std::vector<Json> beyond;
    for (const Json& row : from) {
        const auto found = left.find(row.dump());
        if (found == left.end())
            beyond.push_back(row);
        else
            left.erase(found);
    }
    return beyond;
}

// The last "May exist twice on the server:" line of the output, or empty.
std::string may_exist_twice_line(const std::string& output)
{
    std::istringstream lines(output);
    std::string found;
    for (std::string line; std::getline(lines, line);)
        if (line.find("May exist twice on the server:") != std::string::npos)
            found = line;
    return found;
}

// How many entries of these kinds the record marks as ones that may exist twice.
std::size_t marked_entries(const Json& record, const std::vector<std::string>& kinds)
{
    std::size_t marked = 0;
    for (const Json& collection : record.value("collections", Json::array()))
        for (const std::string& kind : kinds) {
            const Json entries = collection.value(kind, Json());
            for (const Json& entry : entries.is_array() ? entries : Json::array({entries}))
                marked += entry.is_object() && entry.value("may_exist_twice", false);
        }
    return marked;
}

class ResumeKilled : public EndToEndTest, public ::testing::WithParamInterface<KilledCase> {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        install_program(e2e::Host::macos);
        for (const auto& [category, pack] : four_packs)
            place_sample_pack(category, pack);
        stage_cached_packs();
        list_directories_in_name_order();
    }

    static Json seed() { return e2e::read_json(e2e::samples_folder() / "seed" / "clashes.json"); }

    void serve(const Json& seed, const Json& faults = Json::array())
    {
        e2e::SimulatorSetup setup;
        setup.seed = seed;
        setup.faults = Json{{"rules", faults}};
        start_simulator(setup);
    }

    Json stop_simulator()
    {
        simulator().stop();
        return simulator().state();
    }

    // The record the resumed run kept: the one that names the run it took over from.
    Json resumed_record() const
    {
        for (const auto& entry : fs::directory_iterator(base_folder() / "cache" / "logs"))
            if (entry.path().extension() == ".json") {
                const Json record = e2e::read_json(entry.path());
                if (record.value("resumed_from", Json()).is_object())
                    return record;
            }
        return nullptr;
    }
};

TEST_P(ResumeKilled, RunKilledDuringTheWrite_ResumedEndsAsOneRunOrSaysWhatMayBeTwice)
{
    const KilledCase& killed_case = GetParam();

    serve(seed());
    const e2e::ProgramRun uninterrupted = run_main_app();
    ASSERT_NE(uninterrupted.standard_output.find(completion_line), std::string::npos) << uninterrupted.standard_output;
    ASSERT_TRUE(wait_for_model_updates(1));
    const Json reference = e2e::comparable_state(stop_simulator());

    Json rule{{"method", "POST"}, {"path", killed_case.path}, {"skip", killed_case.skip}};
    rule[killed_case.held == Held::late ? "late_seconds" : "stall_seconds"] = 120;
    serve(seed(), Json::array({rule}));
    const std::string in_flight = "POST " + killed_case.path;
    const e2e::ProgramRun killed = run_main_app_killed_when([&] {
        const std::vector<std::string> held = simulator().held();
        return std::find(held.begin(), held.end(), in_flight) != held.end();
    });
    ASSERT_FALSE(killed.finished) << "the run ended before its write was held:\n" << killed.standard_output;
    const Json stopped = stop_simulator();

    serve(stopped);
    const e2e::ProgramRun resumed_run = run_main_app_with_arguments({"--resume", "last", "--strict"});
    const std::string& output = resumed_run.standard_output;
    if (std::getenv("ZT_E2E_SHOW_OUTPUT"))
        std::cout << output;
    EXPECT_EQ(resumed_run.exit_code, 0) << output << resumed_run.standard_error;
    EXPECT_NE(output.find(completion_line), std::string::npos) << output;
    EXPECT_TRUE(wait_for_model_updates(1)) << output;
    const Json resumed = e2e::comparable_state(stop_simulator());

    EXPECT_EQ(resumed["custom_fields"].dump(2), reference["custom_fields"].dump(2));
    const std::string twice = may_exist_twice_line(output);
    ASSERT_FALSE(twice.empty()) << output;
    const Json record = resumed_record();
    ASSERT_TRUE(record.is_object()) << "the resumed run kept no record naming the killed run";
    // What the last lines name as maybe twice, the record marks; when they name nothing, nothing.
    std::size_t marked = 0;
    for (const auto& [table, kinds] : record_kinds_of_table)
        marked += marked_entries(record, kinds);
    const bool none = twice.ends_with(": none");
    EXPECT_EQ(marked == 0, none) << marked << " entries marked; last lines say: " << twice;
    for (const auto& [table, kinds] : record_kinds_of_table) {
        SCOPED_TRACE(table);
        for (const Json& row : rows_beyond(reference[table], resumed[table]))
            ADD_FAILURE() << "missing after the resume: " << row.dump();
        const std::vector<Json> extra = rows_beyond(resumed[table], reference[table]);
        for (const Json& row : extra)
            EXPECT_NE(twice.find("\"" + row.value("name", std::string()) + "\""), std::string::npos)
                << "there twice, unannounced: " << row.dump() << "\nLast lines say: " << twice;
        EXPECT_GE(marked_entries(record, kinds), extra.size()) << "the record does not mark what may be twice";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachKindOfWrite, ResumeKilled,
    ::testing::Values(KilledCase{"CustomFieldSaveDone", "/api/inv/api/v1/custom_field/", 1, Held::late},
                      KilledCase{"CustomFieldSaveNotDone", "/api/inv/api/v1/custom_field/", 1, Held::stalled},
                      KilledCase{"SmartGroupDone", "/api/devices/v1/smart-groups", 1, Held::late},
                      KilledCase{"SmartGroupNotDone", "/api/devices/v1/smart-groups", 1, Held::stalled},
                      // The first import of a collection also creates its fileset group.
                      KilledCase{"FirstFilesetImportDone", "/_sim/admin/import", 0, Held::late},
                      KilledCase{"FirstFilesetImportNotDone", "/_sim/admin/import", 0, Held::stalled},
                      KilledCase{"FilesetImportDone", "/_sim/admin/import", 1, Held::late},
                      KilledCase{"FilesetImportNotDone", "/_sim/admin/import", 1, Held::stalled},
                      KilledCase{"ProfileUploadDone", "/api/payloads/v1/apple-profiles", 1, Held::late},
                      KilledCase{"ProfileUploadNotDone", "/api/payloads/v1/apple-profiles", 1, Held::stalled},
                      KilledCase{"BulkMoveDone", "/api/payloads/v1/payloads/bulk-move", 1, Held::late},
                      KilledCase{"BulkMoveNotDone", "/api/payloads/v1/payloads/bulk-move", 1, Held::stalled},
                      KilledCase{"DeploymentDone", "/api/deployments/v1/deployments", 1, Held::late},
                      KilledCase{"DeploymentNotDone", "/api/deployments/v1/deployments", 1, Held::stalled},
                      KilledCase{"QueryGroupDone", "/inv/api/v1/query_group/", 1, Held::late},
                      KilledCase{"QueryGroupNotDone", "/inv/api/v1/query_group/", 1, Held::stalled},
                      KilledCase{"QueryDone", "/inv/api/v1/query/", 1, Held::late},
                      KilledCase{"QueryNotDone", "/inv/api/v1/query/", 1, Held::stalled}),
    [](const ::testing::TestParamInfo<KilledCase>& info) { return std::string(info.param.name); });

} // namespace
