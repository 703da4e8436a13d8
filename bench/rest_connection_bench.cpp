// What keeping one connection per server port alive saves: 200 small GETs to an in-process
// HTTPS server through the REST client's transport, once with the reused handle and once with a
// fresh connection for every request. Reports requests per second and the TLS handshakes the
// server saw.
#include "modules/url_requests.h"
#include "support/https_test_server.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

namespace {

constexpr int request_count = 200;

// One server for both runs, with a certificate authority the transport trusts.
struct LocalServer {
    LocalServer()
    {
        std::random_device random;
        folder = std::filesystem::temp_directory_path() / ("zt-bench-" + std::to_string(random()));
        pki = test_support::make_test_pki(folder, "bench");
        setenv("SSL_CERT_FILE", pki.ca_certificate.c_str(), 1);
        server = std::make_unique<test_support::HttpsTestServer>(pki);
    }
    ~LocalServer()
    {
        server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    test_support::TestPki pki;
    std::unique_ptr<test_support::HttpsTestServer> server;
};

LocalServer& local_server()
{
    static LocalServer instance;
    return instance;
}

void send_small_requests(benchmark::State& state, bool reuse_connections)
{
    LocalServer& local = local_server();
    const url_requests::Transport transport = url_requests::curl_transport(reuse_connections);
    url_requests::HttpRequest request;
    request.method = "GET";
    request.url = "https://127.0.0.1:" + local.server->port_text() + "/" + std::string(url_requests::url_payloads);
    request.headers = {{"Authorization", "bench-token"}};

    const int handshakes_before = local.server->handshakes();
    int failures = 0;
    for (auto _ : state) {
        const url_requests::HttpAttempt attempt = transport(request);
        if (attempt.failure != url_requests::HttpAttempt::Failure::none || attempt.status != 200)
            ++failures;
        benchmark::DoNotOptimize(attempt.body.data());
    }
    state.counters["requests_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["tls_handshakes"] = local.server->handshakes() - handshakes_before;
    state.counters["failures"] = failures;
}

void BM_ReusedHandle(benchmark::State& state)
{
    send_small_requests(state, true);
}

void BM_FreshConnectionPerRequest(benchmark::State& state)
{
    send_small_requests(state, false);
}

BENCHMARK(BM_ReusedHandle)->Iterations(request_count)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshConnectionPerRequest)->Iterations(request_count)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
