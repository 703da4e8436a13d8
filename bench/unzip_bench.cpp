// Pack extraction against the system's unzip on the same generated pack of about 1 GiB (many
// small files and a few large ones), in one run: wall time and peak memory of each, measured on
// a child process per extraction so neither run's memory hides the other's.
//
//   unzip_bench [rounds]           generate /tmp/zt-bench/pack-1g.zip if missing, then compare
//   unzip_bench --extract PACK DIR extract one pack (the child the comparison runs)
#include "child_measure.h"
#include "engine/packs/unzip.h"

#include <zip.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 40000 files at 100 per folder make 400 folders. The small files come to roughly a third of a GiB
// and the four large ones to exactly 1 GiB. compare() only checks that the pack exists, so a
// change to these numbers takes effect once the kept pack is deleted.
constexpr int small_files = 40000;
constexpr int files_per_folder = 100;
constexpr int large_files = 4;
constexpr std::uint64_t large_size = 256ull << 20;

// Text-like content from a fixed seed: 64 symbols, so deflate has real work and the archive
// comes out at about three quarters of the unpacked size.
struct Generated {
    std::uint64_t size;
    std::uint64_t seed;
    // Both are set again at each open, so a source that is opened twice gives the same bytes.
    std::uint64_t state = 0;
    std::uint64_t produced = 0;
};

// One xorshift step per symbol. The low six bits pick one of 64 symbols, so the mask can't reach
// the string's closing NUL; six bits of information in an eight-bit byte give the three quarters.
char next_symbol(std::uint64_t& state)
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 \n";
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return alphabet[state & 63];
}

// The callback through which libzip pulls a member's content, so that a 256 MiB member never has
// to be held in memory whole. user is the Generated that add_generated() allocated.
zip_int64_t generated_source(void* user, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* file = static_cast<Generated*>(user);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // The added 1 keeps seed 0 from giving state 0, from which xorshift would never leave.
        file->state = file->seed * 0x9E3779B97F4A7C15ull + 1;
        file->produced = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // Ends at the declared size: with a buffer of 8192, a file of 1024 bytes returns 1024,
        // then 0, which libzip takes as the end.
        const std::uint64_t count = std::min<std::uint64_t>(length, file->size - file->produced);
        char* out = static_cast<char*>(data);
        for (std::uint64_t i = 0; i < count; ++i)
            out[i] = next_symbol(file->state);
        file->produced += count;
        return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = file->size;
        // libzip ignores a field whose bit is not set here.
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return 2 * sizeof(int);
    case ZIP_SOURCE_FREE:
        // The source owns its Generated, and libzip sends this command last.
        delete file;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // The -1 ends the variable argument list.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        return -1;
    }
}

// Only registers the member; its bytes are produced when zip_close() writes the archive.
bool add_generated(zip_t* archive, const std::string& name, std::uint64_t size, std::uint64_t seed)
{
    zip_source_t* source = zip_source_function(archive, generated_source, new Generated{size, seed});
    if (!source)
        return false;
    if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
        // A successful add hands the source to the archive; after a failed one it is still ours to
        // free, which also deletes the Generated.
        zip_source_free(source);
        return false;
    }
    return true;
}

// Writes under a .part name and renames at the end, so an interrupted run leaves nothing that
// compare() would take for a finished pack.
bool generate_pack(const fs::path& pack)
{
    std::cerr << "Generating " << pack << " (once; kept for later runs)...\n";
    fs::create_directories(pack.parent_path());
    const fs::path partial = fs::path(pack) += ".part";
    int code = 0;
    zip_t* archive = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return false;
    bool ok = zip_dir_add(archive, "BenchPack/", ZIP_FL_ENC_UTF_8) >= 0;
    for (int i = 0; ok && i < small_files; ++i) {
        // Scatters the sizes over 1024 to 16383 bytes, the same in every run: i = 0 gives 1024, i
        // = 1 gives 1024 + 12721 = 13745. The cast keeps the product from wrapping at 32 bits.
        const std::uint64_t size = 1024 + (static_cast<std::uint64_t>(i) * 2654435761u) % (15 * 1024);
        char name[64];
        std::snprintf(name, sizeof name, "BenchPack/folder_%03d/file_%05d.txt", i / files_per_folder, i);
        ok = add_generated(archive, name, size, static_cast<std::uint64_t>(i) + 1);
    }
    // Seeds from 1000000 up stay clear of the small files' 1 to 40000, so no two members share a
    // stream.
    for (int i = 0; ok && i < large_files; ++i)
        ok = add_generated(archive, "BenchPack/large/blob_" + std::to_string(i) + ".bin", large_size,
                           1000000 + static_cast<std::uint64_t>(i));
    // A failed zip_close() leaves the archive open, so both failures end in zip_discard(); a
    // successful close has already freed it.
    if (!ok || zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    fs::rename(partial, pack);
    return true;
}

// Adds up the sizes recorded in the archive without unpacking anything. A pack that can't be
// opened gives 0 members and 0 bytes.
std::uintmax_t unpacked_size(const fs::path& pack, std::int64_t& members)
{
    int code = 0;
    zip_t* archive = zip_open(pack.c_str(), ZIP_RDONLY, &code);
    std::uintmax_t total = 0;
    members = archive ? zip_get_num_entries(archive, 0) : 0;
    for (std::int64_t i = 0; i < members; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) == 0)
            total += stat.size;
    }
    if (archive)
        zip_discard(archive);
    return total;
}

int compare(const char* self, int rounds)
{
    const fs::path folder = "/tmp/zt-bench";
    const fs::path pack = folder / "pack-1g.zip";
    if (!fs::exists(pack) && !generate_pack(pack)) {
        std::cerr << "Could not generate " << pack << "\n";
        return 1;
    }
    std::int64_t members = 0;
    const std::uintmax_t unpacked = unpacked_size(pack, members);
    std::printf("pack %s: %.2f GiB, %lld members, %.2f GiB unpacked\n", pack.c_str(),
                static_cast<double>(fs::file_size(pack)) / (1 << 30), static_cast<long long>(members),
                static_cast<double>(unpacked) / (1 << 30));
    std::fflush(stdout);

    const fs::path destination = folder / "out";
    std::vector<double> ours_time, ours_cpu, ours_peak, unzip_time, unzip_cpu, unzip_peak;
    std::printf("%-6s %-12s %10s %10s %10s\n", "round", "extractor", "wall s", "cpu s", "peak MiB");
    for (int round = 1; round <= rounds; ++round) {
        // Both extractors run in each round, so a slow spell of the machine tends to hit both.
        for (const bool ours : {true, false}) {
            // Emptied here in the parent, so the deletion is not part of either child's time.
            fs::remove_all(destination);
            fs::create_directories(destination);
            const ChildMeasure measure =
                ours ? run_child({self, "--extract", pack.string(), destination.string()})
                     : run_child({"unzip", "-o", "-q", pack.string(), "-d", destination.string()});
            if (measure.status != 0) {
                std::cerr << (ours ? "unzip_file" : "unzip") << " failed with status " << measure.status << "\n";
                return 1;
            }
            std::printf("%-6d %-12s %10.2f %10.2f %10.1f\n", round, ours ? "unzip_file" : "unzip -o -q",
                        measure.seconds, measure.cpu_seconds, measure.peak_mib);
            std::fflush(stdout);
            (ours ? ours_time : unzip_time).push_back(measure.seconds);
            (ours ? ours_cpu : unzip_cpu).push_back(measure.cpu_seconds);
            (ours ? ours_peak : unzip_peak).push_back(measure.peak_mib);
        }
    }
    fs::remove_all(destination);
    // Times are medians, but the peak is the highest of all rounds. The ratios divide unzip_file
    // by unzip: 6 s against 8 s prints 0.75, and below 1 means unzip_file was faster.
    std::printf("median  unzip_file %.2f s wall, %.2f s cpu, peak %.1f MiB | unzip -o -q %.2f s wall, %.2f s cpu, "
                "peak %.1f MiB | wall ratio %.2f, cpu ratio %.2f\n",
                median(ours_time), median(ours_cpu), *std::max_element(ours_peak.begin(), ours_peak.end()),
                median(unzip_time), median(unzip_cpu), *std::max_element(unzip_peak.begin(), unzip_peak.end()),
                median(ours_time) / median(unzip_time), median(ours_cpu) / median(unzip_cpu));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--extract") == 0) {
        try {
            // An exception becomes exit status 1, which ends the comparison in the parent.
            engine::unzip_file(argv[2], argv[3], "macos");
        } catch (const std::exception& error) {
            std::cerr << error.what() << "\n";
            return 1;
        }
        return 0;
    }
    // atoi gives 0 for text that is no number, which becomes one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // The link names the running binary however it was started, so the child runs the same build.
    // The temporary path lives until compare() returns.
    return compare(fs::read_symlink("/proc/self/exe").c_str(), rounds);
}
