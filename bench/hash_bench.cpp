// The SHA-256 of 2 GiB of staged packs (8 files of 256 MiB; --files and --mib change that) by the
// program's hash (platform/sha256.h) against `openssl dgst -sha256` over the same files, in turn,
// each in a child process: wall and CPU time, the ratio pair by pair, and whether the digests
// agree. Goal: the program's hash within 1.5 times OpenSSL's time. --former adds Qt's own hash,
// which the program used before, for comparison.
//
// The files are generated once under /tmp/zt-hash-bench and kept for later runs, never committed;
// every file is read once before the rounds so that each command reads them from the page cache.
//   cmake --preset optimized && cmake --build --preset optimized --target hash_bench
//   build/optimized/bench/hash_bench [--rounds N] [--files N] [--mib N] [--former]
#include "child_measure.h"
#include "platform/sha256.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path folder = "/tmp/zt-hash-bench";

// Bytes that do not repeat within a file, written a MiB at a time.
bool generate(const fs::path& file, std::uint64_t bytes, std::uint64_t seed)
{
    const fs::path partial = fs::path(file) += ".part";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    std::vector<std::uint64_t> block(1024 * 1024 / sizeof(std::uint64_t));
    std::uint64_t state = seed * 0x9e3779b97f4a7c15ull + 1;
    for (std::uint64_t written = 0; written < bytes && out; written += block.size() * sizeof(std::uint64_t)) {
        for (std::uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    out.close();
    if (!out)
        return false;
    fs::rename(partial, file);
    return true;
}

std::vector<fs::path> bench_files(int count, std::uint64_t mib)
{
    std::vector<fs::path> files;
    for (int index = 0; index < count; ++index) {
        const fs::path file = folder / ("pack-" + std::to_string(mib) + "m-" + std::to_string(index) + ".zip");
        std::error_code unknown;
        if (fs::file_size(file, unknown) != mib * 1024 * 1024) {
            std::cerr << "Generating " << file << " (once; kept for later runs)...\n";
            fs::create_directories(folder);
            if (!generate(file, mib * 1024 * 1024, static_cast<std::uint64_t>(index) + 1))
                return {};
        }
        files.push_back(file);
    }
    return files;
}

struct Measure : ChildMeasure {
    std::string output;
};

// The child's standard output goes to a file, read back for the digests.
Measure run_hasher(const std::vector<std::string>& argv)
{
    const fs::path output = folder / "child-output.txt";
    Measure measure{run_child(argv, output), {}};
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    measure.output = text.str();
    return measure;
}

// The digests a child printed, in order: the first 64 hexadecimal digits of each line that has them.
std::vector<std::string> digests_of(const std::string& output)
{
    std::vector<std::string> digests;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        for (std::size_t at = 0; at + 64 <= line.size(); ++at)
            if (std::all_of(line.begin() + static_cast<long>(at), line.begin() + static_cast<long>(at) + 64, is_hex) &&
                (at + 64 == line.size() || !is_hex(line[at + 64]))) {
                digests.push_back(line.substr(at, 64));
                break;
            }
    }
    return digests;
}

// --hash FILE...: the program's hash of each, one line each.
int hash_files(int argc, char** argv, bool former)
{
    for (int index = 2; index < argc; ++index) {
        if (former) {
            QFile input(QString::fromLocal8Bit(argv[index]));
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (!input.open(QIODevice::ReadOnly) || !hash.addData(&input))
                return 1;
            std::printf("%s  %s\n", hash.result().toHex().constData(), argv[index]);
            continue;
        }
        const platform::FileSha256 hashed = platform::file_sha256(argv[index]);
        if (hashed.problem != platform::RegularFileRead::Problem::none)
            return 1;
        std::printf("%s  %s\n", hashed.hex.c_str(), argv[index]);
    }
    return 0;
}

int compare(const std::string& self, int rounds, int file_count, std::uint64_t mib, bool former)
{
    const std::vector<fs::path> files = bench_files(file_count, mib);
    if (files.empty()) {
        std::cerr << "Could not generate the files under " << folder << "\n";
        return 1;
    }
    std::vector<std::string> names;
    for (const fs::path& file : files)
        names.push_back(file.string());
    const auto command = [&names](std::vector<std::string> head) {
        head.insert(head.end(), names.begin(), names.end());
        return head;
    };
    struct Hasher {
        std::string name;
        std::vector<std::string> argv;
    };
    std::vector<Hasher> hashers = {{"program", command({self, "--hash"})},
                                   {"openssl", command({"openssl", "dgst", "-sha256"})}};
    if (former)
        hashers.push_back({"qt (former)", command({self, "--hash-former"})});

    std::printf("%d files of %llu MiB: %.2f GiB in all\n", file_count, static_cast<unsigned long long>(mib),
                static_cast<double>(file_count) * static_cast<double>(mib) / 1024.0);
    // Into the page cache, and the digests every hasher must give.
    const Measure warm = run_hasher(command({"openssl", "dgst", "-sha256"}));
    const std::vector<std::string> expected = digests_of(warm.output);
    if (warm.status != 0 || expected.size() != files.size()) {
        std::cerr << "openssl dgst failed (status " << warm.status << ")\n";
        return 1;
    }

    std::map<std::string, std::vector<double>> wall, cpu;
    std::vector<double> ratios;
    bool agree = true;
    std::printf("%-6s %-12s %10s %10s\n", "round", "hasher", "wall s", "cpu s");
    for (int round = 1; round <= rounds; ++round) {
        std::map<std::string, double> this_round;
        for (const Hasher& hasher : hashers) {
            const Measure measure = run_hasher(hasher.argv);
            if (measure.status != 0 || digests_of(measure.output) != expected) {
                std::printf("%-6d %-12s failed or gave other digests (status %d)\n", round, hasher.name.c_str(),
                            measure.status);
                agree = false;
                continue;
            }
            wall[hasher.name].push_back(measure.seconds);
            cpu[hasher.name].push_back(measure.cpu_seconds);
            this_round[hasher.name] = measure.seconds;
            std::printf("%-6d %-12s %10.3f %10.3f\n", round, hasher.name.c_str(), measure.seconds, measure.cpu_seconds);
            std::fflush(stdout);
        }
        if (this_round.count("program") && this_round.count("openssl"))
            ratios.push_back(this_round["program"] / this_round["openssl"]);
    }
    std::printf("\nmedians over %d rounds:\n", rounds);
    for (const Hasher& hasher : hashers)
        if (!wall[hasher.name].empty())
            std::printf("  %-12s wall %.3f s, cpu %.3f s, %.2f GiB/s\n", hasher.name.c_str(), median(wall[hasher.name]),
                        median(cpu[hasher.name]),
                        static_cast<double>(file_count) * static_cast<double>(mib) / 1024.0 / median(wall[hasher.name]));
    if (!ratios.empty())
        std::printf("  program / openssl, pair by pair: median %.2f (min %.2f, max %.2f); goal at most 1.5\n",
                    median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()));
    std::printf("  digests agree with openssl: %s\n", agree ? "yes" : "NO");
    return agree ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--hash") == 0 || std::strcmp(argv[1], "--hash-former") == 0))
        return hash_files(argc, argv, std::strcmp(argv[1], "--hash-former") == 0);
    int rounds = 5;
    int files = 8;
    std::uint64_t mib = 256;
    bool former = false;
    for (int index = 1; index < argc; ++index) {
        const std::string option = argv[index];
        const bool has_value = index + 1 < argc;
        if (option == "--rounds" && has_value)
            rounds = std::max(1, std::atoi(argv[++index]));
        else if (option == "--files" && has_value)
            files = std::max(1, std::atoi(argv[++index]));
        else if (option == "--mib" && has_value)
            mib = static_cast<std::uint64_t>(std::max(1, std::atoi(argv[++index])));
        else if (option == "--former")
            former = true;
        else {
            std::cerr << "usage: hash_bench [--rounds N] [--files N] [--mib N] [--former]\n";
            return 2;
        }
    }
    return compare(fs::read_symlink("/proc/self/exe").string(), rounds, files, mib, former);
}
