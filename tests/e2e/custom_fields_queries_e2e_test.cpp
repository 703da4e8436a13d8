// Custom fields, smart groups, inventory queries and dashboards: main_app against the simulator.
#include "support/e2e_fixture.h"

#include "support/test_support.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::EndToEndTest;
using e2e::PackMember;
using testing::HasSubstr;
using testing::Not;

constexpr std::string_view custom_field_path = "/api/inv/api/v1/custom_field/";
constexpr std::string_view smart_group_path = "/api/devices/v1/smart-groups";

// A test fills packs and starts the simulator before it calls run_upload; afterwards it compares
// what the simulator recorded with the program's output and the files in the cache.
class FieldsAndQueries : public EndToEndTest {
protected:
    // A pack in the cache, staged in downloads as the Upload action would stage it.
    void stage_pack(const std::string& zip_name, const std::vector<PackMember>& members)
    {
        const fs::path pack = make_pack("macos", zip_name, members);
        // Runs once for each pack; a folder that is already there is not an error.
        fs::create_directories(base_folder() / "downloads");
        fs::copy_file(pack, base_folder() / "downloads" / zip_name, fs::copy_options::overwrite_existing);
    }

    // Stages the packs collected so far, so a pack added after this call is not uploaded. The
    // checks are EXPECT, not ASSERT, because ASSERT cannot return from a function with a result;
    // the caller goes on even when the run failed.
    e2e::ProgramRun run_upload()
    {
        install_program(e2e::Host::macos);
        for (const auto& [zip_name, members] : packs)
            stage_pack(zip_name, members);
        e2e::ProgramRun run = run_main_app();
        EXPECT_TRUE(run.finished) << run.standard_output;
        EXPECT_THAT(run.standard_output, HasSubstr("COMPLETED.  Enjoy your new material")) << run.standard_output;
        return run;
    }

    fs::path dashboards_folder() const { return base_folder() / "cache" / "dashboards"; }

    // The simulator's query identifier for each number the pack's query files carried.
    std::map<long long, long long> query_ids()
    {
        // Keyed by the submitted number, so two queries sent with the same number would leave one
        // entry. It suits only tests whose query files carry distinct numbers.
        std::map<long long, long long> ids;
        const Json state = simulator().state();
        for (const Json& query : state["queries"])
            ids[query["submitted_id"].get<long long>()] = query["id"].get<long long>();
        return ids;
    }

    // Zip name and members of each pack, in staging order. The program may read the packs in
    // another order, so tests must not rely on this one.
    std::vector<std::pair<std::string, std::vector<PackMember>>> packs;
};

// A custom-field file with a single field. The origin goes into the description, which still tells
// whose field it was once the field name has been changed.
std::string field_file(const std::string& field_name, const std::string& display_name, const std::string& origin)
{
    return Json::array({{{"field_name", field_name},
                         {"display_name", display_name},
                         {"data_type", "string"},
                         {"description", origin}}})
        .dump(2);
}

// The criterion refers to the field by its name, so it has to follow when the upload gives that
// field a free name.
std::string smart_group_file(const std::string& name, const std::string& field_name)
{
    return Json{{"name", name},
                {"criteria", Json::array({{{"custom_field", field_name}, {"operator", "=="}, {"value", "off"}}})}}
        .dump(2);
}

// The id is the number by which a dashboard's targets refer to the query; the server gives the
// created query an identifier of its own.
std::string query_file(long long id, const std::string& name)
{
    return Json{{"id", id}, {"name", name}, {"description", "Shown in a dashboard"}, {"query", "SELECT 1"}}.dump(2);
}

TEST_F(FieldsAndQueries, ClashingFields_FreeNamesSavedOncePerCollectionAndGroupsRewritten)
{
    e2e::SimulatorSetup setup;
    setup.seed = {{"custom_fields", Json::array({{{"field_name", "cf_status"}, {"display_name", "Status"}}})}};
    start_simulator(setup);
    // The loop variable is a std::string because the names below are joined with +, which two
    // string literals do not allow. "Alpha" gives Alpha.zip with Alpha/SG_Alpha.json, holding the
    // group "Alpha status off".
    for (const std::string collection : {"Alpha", "Beta"})
        packs.push_back({collection + ".zip",
                         {{collection + "/", ""},
                          {collection + "/status.customfields", field_file("cf_status", "Status", collection)},
                          {collection + "/SG_" + collection + ".json",
                           smart_group_file(collection + " status off", "cf_status")}}});

    const e2e::ProgramRun run = run_upload();
    // The state and the recorded requests can still be read after the stop.
    simulator().stop();
    const Json state = simulator().state();

    // The collection read first takes cf_status_1 and the other cf_status_2, whichever order
    // the file system listed the packs in.
    const Json& fields = state["custom_fields"];
    // The seeded field plus one from each collection; the indexes below need all three.
    ASSERT_EQ(fields.size(), 3u) << state.dump(2);
    EXPECT_EQ(fields[0]["field_name"], "cf_status");
    EXPECT_EQ(fields[1]["field_name"], "cf_status_1");
    EXPECT_EQ(fields[1]["display_name"], "Status 1");
    EXPECT_EQ(fields[2]["field_name"], "cf_status_2");
    EXPECT_EQ(fields[2]["display_name"], "Status 2");
    std::map<std::string, std::string> field_of_collection;
    // Starts at 1 to pass over the seeded field, which has no description to read.
    for (std::size_t i = 1; i < fields.size(); ++i)
        field_of_collection[fields[i]["description"].get<std::string>()] = fields[i]["field_name"].get<std::string>();
    // Two different keys prove that each collection got a field of its own, not one collection
    // both.
    ASSERT_EQ(field_of_collection.size(), 2u) << state.dump(2);

    EXPECT_EQ(state["custom_field_saves"], 2);
    const auto saves = simulator().requests("POST", custom_field_path);
    ASSERT_EQ(saves.size(), 2u);
    // Equal bodies mean that neither save is limited to its own collection's field. Comparing
    // parsed JSON leaves spacing out of it.
    EXPECT_EQ(Json::parse(saves[0]["body"].get<std::string>()), Json::parse(saves[1]["body"].get<std::string>()));

    const Json& groups = state["smart_groups"];
    ASSERT_EQ(groups.size(), 2u) << run.standard_output;
    for (const Json& group : groups) {
        const std::string name = group["name"].get<std::string>();
        // "Alpha status off" is cut at its first space, giving "Alpha", the key under which that
        // collection's new field name was stored.
        const std::string collection = name.substr(0, name.find(' '));
        EXPECT_EQ(group["criteria"][0]["custom_field"], field_of_collection.at(collection)) << group.dump();
    }
    for (const auto& [collection, field_name] : field_of_collection)
        EXPECT_THAT(run.standard_output, HasSubstr("    Created new Custom Field: \"" + field_name + "\""));
    EXPECT_THAT(run.standard_output, HasSubstr("    Created Smart Group \"Alpha status off\" with ID: "));
}

// The number in the summary's line "Custom fields created: N".
std::size_t fields_created(const std::string& output)
{
    const std::string label = "    Custom fields created: ";
    const auto at = output.rfind(label);
    EXPECT_NE(at, std::string::npos) << output;
    return at == std::string::npos ? 0 : std::stoul(output.substr(at + label.size()));
}

// A second upload of a pack whose custom-field file holds three fields: the first field gets a
// free name, the two after it are on the server already and serve as they are. A list with a
// name twice is refused by the server, so the second upload would stop at its save.
TEST_F(FieldsAndQueries, FileOfThreeFieldsUploadedTwice_EachNameOnceAndSummaryCountsWhatTheServerGained)
{
    e2e::SimulatorSetup setup;
    setup.seed = {{"custom_fields", Json::array({{{"field_name", "cf_asset_tag"}, {"display_name", "Asset Tag"}}})}};
    start_simulator(setup);
    const Json fields = Json::array({{{"field_name", "cf_gate_state"}, {"display_name", "Gate State"}},
                                     {{"field_name", "cf_gate_checked_at"}, {"display_name", "Gate Checked At"}},
                                     {{"field_name", "cf_gate_source"}, {"display_name", "Gate Source"}}});
    const Json group = {{"name", "Gate open"},
                        {"criteria", Json::array({{{"custom_field", "cf_gate_state"}, {"operator", "=="}, {"value", "off"}},
                                                  {{"custom_field", "cf_gate_checked_at"}, {"operator", "!="}, {"value", ""}}})}};
    install_program(e2e::Host::macos);
    stage_pack("Gate.zip", {{"Gate/", ""}, {"Gate/gate.customfields", fields.dump(2)}, {"Gate/SG_Gate.json", group.dump(2)}});

    std::vector<std::size_t> server_fields = {simulator().state()["custom_fields"].size()};
    for (const char* upload : {"first", "second"}) {
        SCOPED_TRACE(upload);
        const e2e::ProgramRun run = run_main_app();
        ASSERT_TRUE(run.finished) << run.standard_output;
        EXPECT_THAT(run.standard_output, HasSubstr("COMPLETED.  Enjoy your new material")) << run.standard_output;
        server_fields.push_back(simulator().state()["custom_fields"].size());
        EXPECT_EQ(fields_created(run.standard_output), server_fields.back() - server_fields[server_fields.size() - 2]);
    }
    EXPECT_EQ(server_fields, (std::vector<std::size_t>{1, 4, 5}));
    simulator().stop();
    const Json state = simulator().state();

    std::vector<std::string> names;
    for (const Json& field : state["custom_fields"])
        names.push_back(field["field_name"].get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"cf_asset_tag", "cf_gate_state", "cf_gate_checked_at", "cf_gate_source",
                                               "cf_gate_state_1"}));
    const Json& groups = state["smart_groups"];
    ASSERT_EQ(groups.size(), 2u) << state.dump(2);
    EXPECT_EQ(groups[1]["criteria"][0]["custom_field"], "cf_gate_state_1");
    EXPECT_EQ(groups[1]["criteria"][1]["custom_field"], "cf_gate_checked_at");
}

TEST_F(FieldsAndQueries, NoCustomFieldsAnywhere_NoSavePosted)
{
    start_simulator();
    packs.push_back({"Plain.zip",
                     {{"Plain/", ""},
                      {"Plain/SG_plain.json", R"({"name": "Every device"})"},
                      {"Plain/IQ_count.json", query_file(3, "Count")}}});

    const e2e::ProgramRun run = run_upload();
    simulator().stop();

    EXPECT_TRUE(simulator().requests("POST", custom_field_path).empty());
    EXPECT_EQ(simulator().state()["custom_field_saves"], 0);
    // Shows that the pack really was uploaded, so the missing save is not just the result of a run
    // that did nothing.
    EXPECT_EQ(simulator().requests("POST", smart_group_path).size(), 1u);
    // The line breaks limit the match to the heading on a line of its own; a line such as "Getting
    // Custom Fields" does not count.
    EXPECT_THAT(run.standard_output, Not(HasSubstr("\nCustom Fields\n")));
}

TEST_F(FieldsAndQueries, QueriesWithDashboard_RepointedFileWrittenAndPathLogged)
{
    start_simulator();
    // Covers a target given as text and as a number, a panel nested in a row, a second target in
    // one panel, and targets that name no query. The escape, the spacing and 1.5e1 show how the
    // file is written out again.
    const std::string dashboard = R"({
  "title": "Fleet \u00dcbersicht",
  "panels": [
    {"title": "Seven", "targets": [{"target": "7", "refId": "A"}, {"target": "8"}]},
    {"title": "Row", "type": "row", "panels": [{"targets": [{"target": 8}]}, {"targets": [{"target": "up"}]}]},
    {"title": "Text", "targets": [{"target": ""}]}
  ],
  "refresh": 1.5e1
}
)";
    packs.push_back({"Charts.zip",
                     {{"Charts/", ""},
                      {"Charts/IQ_seven.json", query_file(7, "Seven")},
                      {"Charts/IQ_eight.json", query_file(8, "Eight")},
                      {"Charts/DR_Fleet.json", dashboard}}});

    const e2e::ProgramRun run = run_upload();
    simulator().stop();

    const auto ids = query_ids();
    // The lookups of 7 and 8 below would throw if either were missing.
    ASSERT_EQ(ids.size(), 2u) << run.standard_output;
    const std::string seven = std::to_string(ids.at(7));
    const std::string eight = std::to_string(ids.at(8));
    EXPECT_EQ(test_support::read_file(dashboards_folder() / "DR_Fleet.json"),
              R"({"title": "Fleet \u00dcbersicht", "panels": [{"title": "Seven", "targets": [{"target": ")" + seven +
                  R"(", "refId": "A"}, {"target": "8"}]}, {"title": "Row", "type": "row", "panels": [{"targets": [{"target": ")" +
                  eight + R"("}]}, {"targets": [{"target": "up"}]}]}, {"title": "Text", "targets": [{"target": ""}]}], "refresh": 15.0})");
    EXPECT_THAT(run.standard_output,
                HasSubstr("\n    Dashboard file created: " + dashboards_folder().string() + "/DR_Fleet.json\n"));
    // With a dashboard in the pack, the line for each created query is left out; the next test
    // expects it without one.
    EXPECT_THAT(run.standard_output, Not(HasSubstr("Inventory Query created")));
    const Json groups = simulator().state()["query_groups"];
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]["name"], "Charts");
}

TEST_F(FieldsAndQueries, QueriesWithoutDashboard_CreatedLinePerQueryAndNoFile)
{
    start_simulator();
    packs.push_back({"Lists.zip",
                     {{"Lists/", ""},
                      {"Lists/IQ_one.json", query_file(1, "First list")},
                      {"Lists/IQ_two.json", query_file(2, "Second list")}}});

    const e2e::ProgramRun run = run_upload();
    simulator().stop();

    EXPECT_THAT(run.standard_output, HasSubstr("\n Inventory Query created: First list\n"));
    EXPECT_THAT(run.standard_output, HasSubstr("\n Inventory Query created: Second list\n"));
    EXPECT_EQ(simulator().state()["queries"].size(), 2u);
    // A missing folder and an empty one both pass. The existence check comes first because
    // is_empty throws on a missing path.
    EXPECT_TRUE(!fs::exists(dashboards_folder()) || fs::is_empty(dashboards_folder()));
}

TEST_F(FieldsAndQueries, TwoCollectionsWithSameDashboardName_LaterOneRemains)
{
    start_simulator();
    // Both packs write DR_Same.json to the same folder, and "from" tells whose copy survived. With
    // no panels there is no target to replace, so the text should come out as it went in.
    for (const std::string collection : {"Early", "Late"})
        packs.push_back({collection + ".zip",
                         {{collection + "/", ""},
                          {collection + "/IQ_q.json", query_file(5, collection + " query")},
                          {collection + "/DR_Same.json", R"({"from": ")" + collection + R"(", "panels": []})"}}});

    const e2e::ProgramRun run = run_upload();
    simulator().stop();

    // Query groups are created in collection order, so the last one names the later collection.
    const Json groups = simulator().state()["query_groups"];
    ASSERT_EQ(groups.size(), 2u) << run.standard_output;
    // The order is taken from the run, not assumed: if the second group is "Early", the file must
    // say "Early".
    const std::string later = groups[1]["name"].get<std::string>();
    EXPECT_EQ(test_support::read_file(dashboards_folder() / "DR_Same.json"),
              R"({"from": ")" + later + R"(", "panels": []})");
}

} // namespace
