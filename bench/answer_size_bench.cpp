// What a large answer costs: the server's payload list at 1, 10, 30 and 100 MB, served
// compressed by an in-process HTTPS server, fetched by the REST client and read as a run reads
// it (parsed, then searched for a free fileset group name, with every name of the list taken
// but one). Each fetch runs in a child process of its own, so its peak memory is its own:
// reported are the wall time, the peak resident memory, and both per MB of the answer, beside
// the same child that fetches nothing (the floor). Goal: both grow with the answer's size, not
// faster, and a list of about 27 MB (300,000 payloads) stays under 256 MiB and a few seconds.
// Last, a bomb: 6 GiB of blanks gzipped twice (a few kilobytes on the wire), which must be
// refused at the answer limit within 256 MiB and a few seconds.
//
//   cmake --build --preset optimized --target answer_size_bench
//   build/optimized/bench/answer_size_bench [MB...]
#include "engine/passes/filesets_profiles.h"
#include "modules/url_requests.h"
#include "support/compressed_body.h"
#include "support/https_test_server.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* collection = "macOS Security Essentials";

// A payload list of at least megabytes MB in the simulator's form, its names all of the
// form "<collection> N" so that the free name is searched for through all of them.
std::string payload_list(double megabytes)
{
    const auto wanted = static_cast<std::size_t>(megabytes * 1e6);
    std::string text = "{\"count\": 0, \"results\": [";
    for (std::size_t index = 0; text.size() < wanted; ++index) {
        if (index > 0)
            text += ", ";
        text += "{\"id\": " + std::to_string(1001 + index) + ", \"name\": \"" + collection + " " +
                std::to_string(index + 1) + "\", \"parent_id\": " + std::to_string(17 + index % 50) +
                ", \"payload_type\": \"" + (index % 3 == 0 ? "fileset_group" : "fileset") + "\"}";
    }
    return text + "]}";
}

// The child: one fetch and the reading of it.
int fetch_and_read(const std::string& port)
{
    url_requests::State& state = url_requests::state();
    state.server_dns = "127.0.0.1";
    state.api_token = "bench-token";
    url_requests::gui_input();
    state.port_overrides = {{std::string(url_requests::server_port_web), port}};
    std::optional<Json> list;
    try {
        list = url_requests::url_get(url_requests::endpoints::list_payloads);
    } catch (const url_requests::RequestError&) {
        return 5; // refused: past the answer limit
    }
    if (!list)
        return 3;
    const std::string name = engine::fileset_group_name(*list, collection);
    return name.empty() ? 4 : 0;
}

struct ChildRun {
    double wall_seconds = 0;
    double cpu_seconds = 0; // the child's own, user and system
    long peak_kib = 0;
    int status = -1;
};

ChildRun run_child(const std::vector<std::string>& arguments)
{
    // What is buffered would otherwise be written again by the child.
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // Traces go nowhere: they would cost the same in every run.
        std::freopen("/dev/null", "w", stdout);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return {std::chrono::duration<double>(Clock::now() - start).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss,
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--fetch")
        return fetch_and_read(argv[2]);
    if (argc == 2 && std::string(argv[1]) == "--floor")
        return 0;

    std::vector<double> sizes;
    for (int index = 1; index < argc; ++index)
        sizes.push_back(std::atof(argv[index]));
    if (sizes.empty())
        sizes = {1, 10, 30, 100};

    std::random_device random;
    const fs::path folder = fs::temp_directory_path() / ("zt-answer-bench-" + std::to_string(random()));
    const test_support::TestPki pki = test_support::make_test_pki(folder, "bench");
    setenv("SSL_CERT_FILE", pki.ca_certificate.c_str(), 1);
    test_support::HttpsTestServer server(pki);

    const ChildRun floor = run_child({"answer_size_bench", "--floor"});
    std::printf("floor (a child that fetches nothing): %.1f MiB\n\n", floor.peak_kib / 1024.0);
    std::printf("%8s %10s %9s %9s %12s %10s %12s %14s\n", "MB", "payloads", "seconds", "CPU s", "CPU s per MB",
                "peak MiB", "MiB per MB", "(above floor)");
    for (const double megabytes : sizes) {
        const std::string list = payload_list(megabytes);
        const double actual = static_cast<double>(list.size()) / 1e6;
        const std::size_t payloads = static_cast<std::size_t>(std::count(list.begin(), list.end(), '{')) - 1;
        // Compressed once here, as a server's front end would have it at hand: the server's own
        // compression on every request would be most of the time measured.
        test_support::ScriptedAnswer answer;
        answer.body = test_support::compressed(list, test_support::BodyEncoding::gzip);
        answer.content_type = "application/octet-stream"; // served as it is, not compressed again
        answer.headers = {{"Content-Encoding", "gzip"}};
        server.script("/" + std::string(url_requests::url_payloads), {answer});
        const ChildRun fetch = run_child({"answer_size_bench", "--fetch", server.port_text()});
        if (fetch.status != 0) {
            std::printf("%8.1f the fetch failed (status %d)\n", actual, fetch.status);
            continue;
        }
        const double peak = fetch.peak_kib / 1024.0;
        const double above = (fetch.peak_kib - floor.peak_kib) / 1024.0;
        std::printf("%8.1f %10zu %9.2f %9.2f %12.3f %10.1f %12.2f %14.2f\n", actual, payloads, fetch.wall_seconds,
                    fetch.cpu_seconds, fetch.cpu_seconds / actual, peak, peak / actual, above / actual);
        std::fflush(stdout);
    }

    using test_support::BodyEncoding;
    constexpr std::uint64_t bomb_blanks = 6ull * 1024 * 1024 * 1024;
    test_support::ScriptedAnswer bomb;
    bomb.body = test_support::compressed(test_support::compressed_blanks(bomb_blanks, BodyEncoding::gzip),
                                         BodyEncoding::gzip);
    bomb.content_type = "application/octet-stream";
    bomb.headers = {{"Content-Encoding", "gzip, gzip"}};
    server.script("/" + std::string(url_requests::url_payloads), {bomb});
    const ChildRun refused = run_child({"answer_size_bench", "--fetch", server.port_text()});
    std::printf("\nbomb: 6 GiB of blanks, gzip twice, %zu bytes on the wire: %s after %.2f s (%.2f s of CPU), peak "
                "%.1f MiB\n",
                bomb.body.size(), refused.status == 5 ? "refused" : "NOT REFUSED", refused.wall_seconds,
                refused.cpu_seconds, refused.peak_kib / 1024.0);

    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
