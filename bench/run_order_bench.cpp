// What ordering the runs in cache/logs costs when the folder is full of large records: 60 runs,
// each record of the given size (8 MiB unless told), the newest by start named before all the
// others. Timed: the start of every record read (what the ordering reads), the same records read
// whole (what reading them for their start would cost), newest_run_record ("--resume last") and
// the pruning at the end of a run. Goal: the ordering's reads grow with the number of records,
// not with their size, and stay far below reading them whole.
//
//   cmake --build --preset optimized --target run_order_bench
//   build/optimized/bench/run_order_bench [MiB]
#include "common/input_limits.h"
#include "engine/record/resumed_run.h"
#include "engine/record/run_files.h"
#include "engine/record/run_record.h"
#include "engine/record/run_start.h"
#include "platform/file_io.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int runs = 60;

// A stopped run's record padded with smart groups to about megabytes MiB.
std::string record_text(int run, double megabytes)
{
    engine::RunRecord record;
    const int minute = 59 - run; // the later the name, the earlier the start
    record.set_start("macos", "2026-12-15T10:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) +
                                  ":00+01:00");
    record.set_server("zenthora.example.com");
    record.add_collection("Device Health", "Device Health.zip");
    const auto wanted = static_cast<std::size_t>(megabytes * 1024 * 1024);
    const std::string padding(200, 'x');
    for (std::size_t size = 0, group = 0; size < wanted; ++group) {
        record.sent(0, engine::Created::smart_groups, Json{{"file", "SG_" + std::to_string(group) + ".json"},
                                                             {"name", padding}});
        record.answered(0, engine::Created::smart_groups, Json{{"id", group}});
        size += padding.size() + 80;
    }
    record.end_stopped("the smart-group creation", "Device Health", "The server answered 500.");
    return record.text();
}

template <typename Work>
double seconds(Work&& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 8.0;
    const fs::path folder = fs::temp_directory_path() / "zt-run-order-bench";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<fs::path> records;
    for (int run = 0; run < runs; ++run) {
        const std::string stem = "2027-06-01_08-" + std::string(run < 10 ? "0" : "") + std::to_string(run) + "-00";
        records.push_back(folder / (stem + ".json"));
        std::ofstream(records.back(), std::ios::binary) << record_text(run, megabytes);
        std::ofstream(folder / (stem + ".log")) << "log\n";
    }
    std::uintmax_t total = 0;
    for (const fs::path& record : records)
        total += fs::file_size(record);
    std::cout << runs << " records, " << total / (1024 * 1024) << " MiB in all\n";

    std::size_t found = 0;
    const double starts = seconds([&] {
        for (const fs::path& record : records)
            found += engine::run_start_utc(record).has_value();
    });
    std::size_t bytes = 0;
    const double whole = seconds([&] {
        for (const fs::path& record : records)
            bytes += read_file_bytes(record, input_limits::max_run_record_bytes).size();
    });
    std::optional<fs::path> newest;
    const double last = seconds([&] { newest = engine::newest_run_record(folder); });
    const double prune = seconds([&] { engine::prune_run_files(folder, "2026-12-15_11-41-30"); });

    std::cout << "starts read:        " << starts * 1000 << " ms (" << found << " found)\n"
              << "records read whole: " << whole * 1000 << " ms (" << bytes / (1024 * 1024) << " MiB)\n"
              << "newest_run_record:  " << last * 1000 << " ms ("
              << (newest ? newest->filename().string() : std::string("none")) << ")\n"
              << "prune_run_files:    " << prune * 1000 << " ms\n";
    fs::remove_all(folder);
    return found == runs ? 0 : 1;
}
