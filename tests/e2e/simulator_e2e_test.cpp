// The harness itself: the simulator inside the namespace on its fixed ports, and the Admin
// stand-in installed where the uploader looks for the Admin application on each host.
#include "support/e2e_fixture.h"

#include <httplib.h>

#include <fstream>

namespace {

using e2e::EndToEndTest;
using e2e::Host;

// Checks the server certificate against the simulator's own CA file, so a request fails if another
// server answers on the port.
std::unique_ptr<httplib::SSLClient> client_for(const e2e::SimulatorProcess& simulator, int port)
{
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    client->set_ca_cert_path(simulator.ca_file().c_str());
    client->enable_server_certificate_verification(true);
    return client;
}

// Sends one request to each port, then checks that both reached the same simulator and were logged
// in the order sent.
TEST_F(EndToEndTest, Simulator_InNamespace_AnswersOnWebAndInventoryPorts)
{
    start_simulator();
    const std::string token = simulator().setup().token;

    const auto web = client_for(simulator(), 443);
    const auto license = web->Get("/api/config/v1/server-license", {{"Authorization", token}});
    // The result is false when no answer arrived, so the status may be read only after this check.
    ASSERT_TRUE(license) << httplib::to_string(license.error());
    EXPECT_EQ(license->status, 200);

    const auto inventory = client_for(simulator(), 20445);
    const auto group = inventory->Post("/inv/api/v1/query_group/", {{"Authorization", token}},
                                      R"({"name": "Inventory"})", "application/json");
    ASSERT_TRUE(group) << httplib::to_string(group.error());
    EXPECT_EQ(group->status, 201);

    // Once stopped, state() reads state.json instead of sending a request of its own to the
    // simulator.
    simulator().stop();
    const Json state = simulator().state();
    ASSERT_EQ(state["query_groups"].size(), 1u);
    EXPECT_EQ(state["query_groups"][0]["name"], "Inventory");
    const std::vector<Json> requests = simulator().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["port"], 443);
    EXPECT_EQ(requests[1]["port"], 20445);
}

// Runs its test once for each host, as the Admin path differs between them.
class AdminStandIn : public EndToEndTest, public ::testing::WithParamInterface<Host> {};

TEST_P(AdminStandIn, InstalledAtAdminPath_ChecksImportsAndUpdatesModel)
{
    start_simulator();
    install_program(GetParam());
    const e2e::Credentials account = credentials();
    // The order matters below: index 5 is the password, after "-H", the server, "-u", the user and
    // "-p".
    const std::vector<std::string> login{"-H", account.server, "-u", account.admin_user, "-p", account.admin_password};

    EXPECT_EQ(run_program(admin_path(), login).exit_code, 0);
    std::vector<std::string> wrong = login;
    wrong[5] += "x";
    EXPECT_EQ(run_program(admin_path(), wrong).exit_code, 1);

    // A fileset that is a folder, with its one file a level down, so the import has to keep the
    // relative path.
    const std::filesystem::path fileset = work_folder() / "Support Tools.fileset";
    std::filesystem::create_directories(fileset / "bin");
    std::ofstream(fileset / "bin" / "collect.sh") << "#!/bin/sh\n";
    // Imports and model updates take the word "Admin" before the login arguments; the login check
    // above goes without it.
    std::vector<std::string> import{"Admin"};
    import.insert(import.end(), login.begin(), login.end());
    import.insert(import.end(), {"--importFileset", fileset.string(), "--filesetgroup", "Tools"});
    const e2e::ProgramRun imported = run_program(admin_path(), import);
    EXPECT_EQ(imported.exit_code, 0) << imported.standard_error;
    const std::optional<std::string> id = e2e::detail_identifier(imported.standard_output);
    ASSERT_TRUE(id) << imported.standard_output;

    std::vector<std::string> update{"Admin"};
    update.insert(update.end(), login.begin(), login.end());
    update.push_back("--updateModel");
    EXPECT_EQ(run_program(admin_path(), update).exit_code, 0);

    // The simulator is still running, so this asks it over HTTPS. fileset_payload points into this
    // object, which therefore has to outlive it.
    const Json state = simulator().state();
    const Json* fileset_payload = nullptr;
    // The identifier was read from printed text, so the numeric id is turned into text to compare
    // them.
    for (const Json& payload : state["payloads"])
        if (std::to_string(payload["id"].get<long long>()) == *id)
            fileset_payload = &payload;
    ASSERT_NE(fileset_payload, nullptr) << state.dump(2);
    EXPECT_EQ((*fileset_payload)["files"], Json::array({"bin/collect.sh"}));
    // Exactly one: the login checks and the import must not count as model updates.
    EXPECT_EQ(state["model_updates"].size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Hosts, AdminStandIn, ::testing::Values(Host::macos, Host::windows),
                         [](const auto& info) { return e2e::host_name(info.param); });

} // namespace
