// A simulator running in the test process on free ports, with clients that trust its
// authority. Shared by the simulator's tests.
#pragma once

#include "core/simulator.h"
#include "support/test_support.h"

#include <httplib.h>

#include <memory>
#include <string>

namespace sim_test {

inline constexpr const char* token = "sim-test-token 0xA1";

class RunningSimulator {
public:
    explicit RunningSimulator(Json seed = Json::object(), Json faults = Json::array())
    {
        sim::Options options;
        options.data_folder = folder_.path() / "data";
        options.web_port = 0;
        options.inventory_port = 0;
        options.seed = std::move(seed);
        options.faults = std::move(faults);
        options.token = token;
        options.admin_user = "zt admin";
        options.admin_password = "pa ss\"word";
        simulator_ = std::make_unique<sim::Simulator>(std::move(options));
        simulator_->start();
    }

    sim::Simulator& operator*() { return *simulator_; }
    sim::Simulator* operator->() { return simulator_.get(); }
    const std::filesystem::path& data() const { return simulator_->data_folder(); }

    std::unique_ptr<httplib::SSLClient> client(bool inventory = false, const std::string& host = "127.0.0.1") const
    {
        auto client = std::make_unique<httplib::SSLClient>(
            host, inventory ? simulator_->inventory_port() : simulator_->web_port());
        client->set_ca_cert_path(simulator_->certificates().authority.c_str());
        client->enable_server_certificate_verification(true);
        client->set_read_timeout(20);
        return client;
    }

private:
    test_support::TemporaryFolder folder_;
    std::unique_ptr<sim::Simulator> simulator_;
};

} // namespace sim_test
