// Requests per second that the server simulator answers on loopback, so that it never
// dominates a test run. Client and server share the machine; run pinned to one core with
//   taskset -c 0 build/release-like/bench/simulator_bench
// Each request is logged and answered as in the tests (token check, JSON, request log).
#include "core/simulator.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <random>

namespace fs = std::filesystem;

namespace {

constexpr const char* token = "bench-token";

// Client and server run in this process, so its CPU time per request bounds what one core
// serves when the machine is busy with other work: requests per CPU second.
class ProcessCpu {
public:
    ProcessCpu() : start_(std::clock()) {}
    void report(benchmark::State& state) const
    {
        const double seconds = static_cast<double>(std::clock() - start_) / CLOCKS_PER_SEC;
        state.counters["per_cpu_second"] = seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0;
    }

private:
    std::clock_t start_;
};

class BenchSimulator {
public:
    BenchSimulator()
    {
        std::random_device random;
        folder_ = fs::temp_directory_path() / ("zt-sim-bench-" + std::to_string(random()));
        sim::Options options;
        options.data_folder = folder_;
        options.web_port = 0;
        options.inventory_port = 0;
        options.token = token;
        options.seed = Json::parse(R"({"payloads": [{"id": 17, "name": "Group", "payload_type": "fileset_group"}],
                                       "query_groups": [{"id": 12, "name": "Queries"}]})");
        simulator_ = std::make_unique<sim::Simulator>(options);
        simulator_->start();
    }
    ~BenchSimulator()
    {
        simulator_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::unique_ptr<httplib::SSLClient> client(bool inventory) const
    {
        auto client = std::make_unique<httplib::SSLClient>(
            "127.0.0.1", inventory ? simulator_->inventory_port() : simulator_->web_port());
        client->set_ca_cert_path(simulator_->certificates().authority.c_str());
        client->enable_server_certificate_verification(true);
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true); // as libcurl does
        return client;
    }

private:
    fs::path folder_;
    std::unique_ptr<sim::Simulator> simulator_;
};

void BM_Simulator_ReadPayload_KeptConnection(benchmark::State& state)
{
    BenchSimulator simulator;
    auto client = simulator.client(false);
    const httplib::Headers headers{{"Authorization", token}};
    const ProcessCpu cpu;
    for (auto _ : state) {
        auto answer = client->Get("/api/payloads/v1/payloads/17", headers);
        if (!answer || answer->status != 200)
            state.SkipWithError("request failed");
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
    cpu.report(state);
}
BENCHMARK(BM_Simulator_ReadPayload_KeptConnection)->MinTime(2.0)->UseRealTime();

void BM_Simulator_CreateQuery_KeptConnection(benchmark::State& state)
{
    BenchSimulator simulator;
    auto client = simulator.client(true);
    const httplib::Headers headers{{"Authorization", token}};
    const std::string body = R"({"id": 7, "name": "Disk space", "group": 12, "query": "SELECT 1"})";
    const ProcessCpu cpu;
    for (auto _ : state) {
        auto answer = client->Post("/inv/api/v1/query/", headers, body, "application/json");
        if (!answer || answer->status != 201)
            state.SkipWithError("request failed");
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
    cpu.report(state);
}
BENCHMARK(BM_Simulator_CreateQuery_KeptConnection)->MinTime(2.0)->UseRealTime();

// A fresh TLS connection per request, for comparison.
void BM_Simulator_ReadPayload_NewConnection(benchmark::State& state)
{
    BenchSimulator simulator;
    const httplib::Headers headers{{"Authorization", token}};
    for (auto _ : state) {
        auto client = simulator.client(false);
        client->set_keep_alive(false);
        auto answer = client->Get("/api/payloads/v1/payloads/17", headers);
        if (!answer || answer->status != 200)
            state.SkipWithError("request failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Simulator_ReadPayload_NewConnection)->MinTime(2.0)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
