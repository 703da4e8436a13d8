// The window program itself, driven through its --script hook, uploading two sample packs
// from two tabs to the simulator under the macOS emulation, and refusing a server address that
// would change where requests go. It also leaves screenshots of the
// window during and after the run in the build folder (e2e-screenshots/), from which the
// pictures in docs/ are refreshed.
#include "support/e2e_fixture.h"
#include "support/window_e2e.h"

#include "support/test_support.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using e2e::completion_line;
using e2e::EndToEndTest;
using e2e::has_line;
using e2e::Host;

// Returns the first object whose key equals value, passing over objects without the key, or null
// when none matches. The pointer leads into objects, so the Json passed in must outlive it.
const Json* find_by(const Json& objects, const char* key, const std::string& value)
{
    for (const Json& object : objects)
        if (object.contains(key) && object.at(key) == value)
            return &object;
    return nullptr;
}

TEST_F(EndToEndTest, WindowUpload_TwoPacksOnTwoTabs_CreatesTheirObjectsAndReturnsToIdle)
{
    e2e::SimulatorSetup setup;
    // The second smart group is answered after a pause, so the window is seen in the middle of its
    // run, its status line saying where and for how long it waits.
    setup.faults = Json::parse(
        R"([{"method": "POST", "path": "/api/devices/v1/smart-groups", "skip": 1, "stall_seconds": 8}])");
    start_simulator(setup);
    install_program(Host::macos);
    const e2e::Credentials account = credentials();
    write_macos_preferences(Json::array({{{"rsAddr", account.server}, {"rsName", account.admin_user}, {"rsPort", 443}}}));
    for (const auto& [category, pack] : e2e::two_pack_upload_cache())
        place_sample_pack(category, pack);

    const fs::path during_run = e2e::fresh_picture("e2e-screenshots", "window-during-run.png");
    const fs::path after_run = e2e::fresh_picture("e2e-screenshots", "window-after-run.png");
    const fs::path dumps = work_folder() / "dumps";
    fs::create_directories(dumps);
    const fs::path script = work_folder() / "upload.script";
    std::ofstream(script) << "dump " << (dumps / "opened.json").string() << "\n"
                          << e2e::two_pack_upload_script(account)
                          << "wait-running\n"
                          << "wait-log Extracted files:\n"
                          << "wait-status , waiting \n"
                          << "screenshot " << during_run.string() << "\n"
                          << "dump " << (dumps / "running.json").string() << "\n"
                          << "wait-log " << completion_line << "\n"
                          << "wait-idle\n"
                          << "screenshot " << after_run.string() << "\n"
                          << "dump " << (dumps / "finished.json").string() << "\n"
                          << "quit\n";

    const e2e::ProgramRun run = run_window_script(script);

    ASSERT_TRUE(run.finished) << run.standard_output << run.standard_error;
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_output.find(account.admin_password), std::string::npos);
    EXPECT_EQ(run.standard_output.find(account.token), std::string::npos);

    e2e::expect_opened_with_recent_server(e2e::read_json(dumps / "opened.json"), account);

    const Json running = e2e::read_json(dumps / "running.json");
    EXPECT_TRUE(running["running"].get<bool>());
    EXPECT_TRUE(running["busy_visible"].get<bool>());
    EXPECT_FALSE(running["upload_enabled"].get<bool>());
    // Where the run is: the pass, the collection of the two, the object sent and the wait.
    const std::string status = running["status"].get<std::string>();
    EXPECT_TRUE(status.starts_with("Smart groups, collection 2 of 2 (")) << status;
    EXPECT_NE(status.find("): creating the smart group from "), std::string::npos) << status;
    EXPECT_NE(status.find(", waiting "), std::string::npos) << status;

    const Json finished = e2e::read_json(dumps / "finished.json");
    e2e::expect_idle(finished);
    EXPECT_FALSE(finished["busy_visible"].get<bool>());
    EXPECT_EQ(finished["busy_value"], 0);
    const std::string log = finished["log"].get<std::string>();
    std::vector<std::string> lines = e2e::two_pack_upload_log_lines(account);
    lines.insert(lines.end(), {"    iOS Wi-Fi Onboarding", "    Android Fleet Inventory"});
    for (const std::string& line : lines)
        EXPECT_TRUE(has_line(log, line)) << line << "\n" << log;
    EXPECT_EQ(log.find("Accessibility"), std::string::npos);

    EXPECT_EQ(e2e::file_names_in(base_folder() / "downloads"),
              (std::vector<std::string>{"Android Fleet Inventory.zip", "iOS Wi-Fi Onboarding.zip"}));

    ASSERT_TRUE(wait_for_model_updates(1));
    const Json state = simulator().state();
    e2e::expect_two_pack_upload_objects(state);
    if (HasFatalFailure())
        return;
    for (const Json& payload : state["payloads"])
        EXPECT_TRUE(payload["parent_id"].is_null()) << payload.dump();
    EXPECT_TRUE(state["deployments"].empty());
    for (const Json& query : state["queries"])
        EXPECT_EQ(query["group"], state["query_groups"][0]["id"]);

    // The dashboard written for the Android pack points at the queries just created.
    const Json* patch_level = find_by(state["queries"], "name", "Security patch level");
    ASSERT_NE(patch_level, nullptr);
    const fs::path dashboard = base_folder() / "cache" / "dashboards" / "DR_Android Fleet.json";
    ASSERT_TRUE(fs::exists(dashboard));
    const std::string written = test_support::read_file(dashboard);
    EXPECT_NE(written.find("\"" + std::to_string((*patch_level)["id"].get<long long>()) + "\""), std::string::npos)
        << written;
}

// The address as typed would make every request go to another path; the run ends with the
// message before the Admin tool starts or a request leaves, and the window is idle again.
TEST_F(EndToEndTest, WindowUpload_AddressWithPath_RefusedBeforeAnyRequest)
{
    start_simulator();
    install_program(Host::macos);
    const e2e::Credentials account = credentials();
    place_sample_pack("ios", "iOS Wi-Fi Onboarding");

    const fs::path dumps = work_folder() / "dumps";
    fs::create_directories(dumps);
    const fs::path script = work_folder() / "refused.script";
    // No recent server is written in this test, so the script types the server and the Admin user
    // too. The address gets "/api?x=1" appended, and its "/" is the character the message names.
    // The wait looks for the opening words only; the full text is compared below.
    std::ofstream(script) << "check iOS iOS Wi-Fi Onboarding.zip\n"
                          << "fill server " << account.server << "/api?x=1\n"
                          << "fill admin " << account.admin_user << "\n"
                          << "fill password " << account.admin_password << "\n"
                          << "fill token " << account.token << "\n"
                          << "upload\n"
                          << "wait-log The server address holds\n"
                          << "wait-idle\n"
                          << "dump " << (dumps / "refused.json").string() << "\n"
                          << "quit\n";

    const e2e::ProgramRun run = run_window_script(script);

    ASSERT_TRUE(run.finished) << run.standard_output << run.standard_error;
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const Json refused = e2e::read_json(dumps / "refused.json");
    e2e::expect_idle(refused);
    const std::string log = refused["log"].get<std::string>();
    EXPECT_TRUE(has_line(log, "The server address holds \"/\", which has no place in a host name or an IP "
                              "address; give only the server's name or IP address, without https://, port or "
                              "path.  Please correct and re-trigger upload"))
        << log;
    // An accepted upload logs its server under this label, as two_pack_upload_log_lines expects,
    // so its absence shows that the run ended before that point.
    EXPECT_EQ(log.find("Server Name:"), std::string::npos) << log;
    // The streamed text is evaluated only when the check fails, and then the list has a first
    // request for front() to return.
    EXPECT_TRUE(simulator().requests().empty()) << simulator().requests().front().dump();
    EXPECT_TRUE(simulator().state()["model_updates"].empty());
}

} // namespace
