// The window program itself, driven through its --script hook, uploading two sample packs
// from two tabs to the simulator under the macOS emulation, and refusing a server address that
// would change where requests go. It also leaves screenshots of the
// window during and after the run in the build folder (e2e-screenshots/), from which the
// pictures in docs/ are refreshed.
#include "support/e2e_fixture.h"

#include "support/test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using e2e::EndToEndTest;
using e2e::Host;

const char* const completion_line = "COMPLETED.  Enjoy your new material once the Update Model has finished";

std::vector<std::string> names_in(const Json& objects, const char* key)
{
    std::vector<std::string> names;
    for (const Json& object : objects)
        names.push_back(object.at(key).get<std::string>());
    std::sort(names.begin(), names.end());
    return names;
}

const Json* find_by(const Json& objects, const char* key, const std::string& value)
{
    for (const Json& object : objects)
        if (object.contains(key) && object.at(key) == value)
            return &object;
    return nullptr;
}

bool has_line(const std::string& log, const std::string& line)
{
    return ("\n" + log + "\n").find("\n" + line + "\n") != std::string::npos;
}

TEST_F(EndToEndTest, WindowUpload_TwoPacksOnTwoTabs_CreatesTheirObjectsAndReturnsToIdle)
{
    e2e::SimulatorSetup setup;
    // The payload list answers after a pause, so the window is seen in the middle of its run.
    setup.faults = Json::parse(R"([{"method": "GET", "path": "/api/payloads/v1/payloads", "stall_seconds": 3}])");
    start_simulator(setup);
    install_program(Host::macos);
    const e2e::Credentials account = credentials();
    write_macos_preferences(Json::array({{{"rsAddr", account.server}, {"rsName", account.admin_user}, {"rsPort", 443}}}));
    place_sample_pack("ios", "iOS Wi-Fi Onboarding");
    place_sample_pack("android", "Android Fleet Inventory");
    place_sample_pack("macos", "macOS Accessibility Defaults"); // shown, left unticked

    const fs::path screenshots = fs::path(ZT_BINARY_DIR) / "e2e-screenshots";
    fs::create_directories(screenshots);
    const fs::path dumps = work_folder() / "dumps";
    fs::create_directories(dumps);
    const fs::path script = work_folder() / "upload.script";
    std::ofstream(script) << "dump " << (dumps / "opened.json").string() << "\n"
                          << "check iOS iOS Wi-Fi Onboarding.zip\n"
                          << "check Android Android Fleet Inventory.zip\n"
                          << "tab Android\n"
                          << "fill password " << account.admin_password << "\n"
                          << "fill token " << account.token << "\n"
                          << "upload\n"
                          << "wait-running\n"
                          << "wait-log Extracted files:\n"
                          << "pause 1000\n"
                          << "screenshot " << (screenshots / "window-during-run.png").string() << "\n"
                          << "dump " << (dumps / "running.json").string() << "\n"
                          << "wait-log " << completion_line << "\n"
                          << "wait-idle\n"
                          << "screenshot " << (screenshots / "window-after-run.png").string() << "\n"
                          << "dump " << (dumps / "finished.json").string() << "\n"
                          << "quit\n";

    const e2e::ProgramRun run = run_program(program_folder() / "Zenthora Uploader", {"--script", script.string()});

    ASSERT_TRUE(run.finished) << run.standard_output << run.standard_error;
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_output.find(account.admin_password), std::string::npos);
    EXPECT_EQ(run.standard_output.find(account.token), std::string::npos);

    const Json opened = e2e::read_json(dumps / "opened.json");
    EXPECT_EQ(opened["server"], account.server);
    EXPECT_EQ(opened["admin"], account.admin_user);
    EXPECT_FALSE(opened["busy_visible"].get<bool>());

    const Json running = e2e::read_json(dumps / "running.json");
    EXPECT_TRUE(running["running"].get<bool>());
    EXPECT_TRUE(running["busy_visible"].get<bool>());
    EXPECT_FALSE(running["upload_enabled"].get<bool>());

    const Json finished = e2e::read_json(dumps / "finished.json");
    EXPECT_FALSE(finished["running"].get<bool>());
    EXPECT_FALSE(finished["busy_visible"].get<bool>());
    EXPECT_EQ(finished["busy_value"], 0);
    EXPECT_TRUE(finished["upload_enabled"].get<bool>());
    const std::string log = finished["log"].get<std::string>();
    for (const std::string& line : {"Server Name: " + account.server, std::string("Collection packs downloaded:"),
                                   std::string("    iOS Wi-Fi Onboarding.zip"), std::string("    Android Fleet Inventory.zip"),
                                   std::string("    iOS Wi-Fi Onboarding"), std::string("    Android Fleet Inventory"),
                                   std::string(completion_line)})
        EXPECT_TRUE(has_line(log, line)) << line << "\n" << log;
    EXPECT_EQ(log.find("Accessibility"), std::string::npos);

    std::vector<std::string> staged;
    for (const fs::directory_entry& entry : fs::directory_iterator(base_folder() / "downloads"))
        staged.push_back(entry.path().filename().string());
    std::sort(staged.begin(), staged.end());
    EXPECT_EQ(staged, (std::vector<std::string>{"Android Fleet Inventory.zip", "iOS Wi-Fi Onboarding.zip"}));

    ASSERT_TRUE(wait_for_model_updates(1));
    const Json state = simulator().state();
    EXPECT_EQ(names_in(state["custom_fields"], "field_name"),
              (std::vector<std::string>{"cf_play_status", "cf_wifi_profile_version"}));
    EXPECT_EQ(names_in(state["smart_groups"], "name"),
              (std::vector<std::string>{"Android - managed Play account missing", "iOS - Wi-Fi profile missing"}));
    std::size_t profiles = 0;
    for (const Json& payload : state["payloads"]) {
        EXPECT_EQ(payload["payload_type"], "profile") << payload.dump();
        EXPECT_TRUE(payload["parent_id"].is_null()) << payload.dump();
        ++profiles;
    }
    EXPECT_EQ(profiles, 2u);
    EXPECT_TRUE(state["deployments"].empty());
    ASSERT_EQ(state["query_groups"].size(), 1u);
    EXPECT_EQ(state["query_groups"][0]["name"], "Android Fleet Inventory");
    EXPECT_EQ(names_in(state["queries"], "name"),
              (std::vector<std::string>{"Security patch level", "Storage encryption"}));
    for (const Json& query : state["queries"])
        EXPECT_EQ(query["group"], state["query_groups"][0]["id"]);
    EXPECT_EQ(state["model_updates"].size(), 1u);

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

    const e2e::ProgramRun run = run_program(program_folder() / "Zenthora Uploader", {"--script", script.string()});

    ASSERT_TRUE(run.finished) << run.standard_output << run.standard_error;
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const Json refused = e2e::read_json(dumps / "refused.json");
    EXPECT_FALSE(refused["running"].get<bool>());
    EXPECT_TRUE(refused["upload_enabled"].get<bool>());
    const std::string log = refused["log"].get<std::string>();
    EXPECT_TRUE(has_line(log, "The server address holds \"/\", which has no place in a host name or an IP "
                              "address; give only the server's name or IP address, without https://, port or "
                              "path.  Please correct and re-trigger upload"))
        << log;
    EXPECT_EQ(log.find("Server Name:"), std::string::npos) << log;
    EXPECT_TRUE(simulator().requests().empty()) << simulator().requests().front().dump();
    EXPECT_TRUE(simulator().state()["model_updates"].empty());
}

} // namespace
