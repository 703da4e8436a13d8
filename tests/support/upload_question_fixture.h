// The fixture of the tests of the questions Upload asks before a run (second copies, resume):
// packs in the cache, windows over them with packs ticked and the details typed, whose run is a
// stand-in that counts its calls and notes the record it was told to take over from, and run
// records over the cached packs kept in cache/logs as the run driver keeps them.
#pragma once

#include "support/window_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class MainWindow;

namespace engine {
class RunRecord;
}

namespace test_support {

// A pack in the cache: the key of its tab and its file name.
struct CachedPack {
    std::string key;
    std::string name;
};

class UploadQuestionTest : public ::testing::Test {
protected:
    // The window lists every one of cached; each is written to the cache before a test.
    explicit UploadQuestionTest(std::vector<CachedPack> cached) : cached_(std::move(cached)) {}
    void SetUp() override;

    static std::filesystem::path cache_file(const CachedPack& pack);

    // A window with the packs of ticked ticked and the details typed, the server as typed_server.
    std::unique_ptr<MainWindow> open_window(const std::vector<CachedPack>& ticked, const std::string& typed_server);

    // Names the packs in record as they are in the cache, each with a collection of its own name.
    static void add_cached_packs(engine::RunRecord& record, const std::vector<CachedPack>& packs);
    // Keeps record in cache/logs as <stamp>.json; returns its path.
    static std::filesystem::path keep_record(const engine::RunRecord& record, const std::string& stamp);

    WindowWorkspace workspace_;
    std::mutex seen_; // runs_ and resumed_from_ are written by the worker
    int runs_ = 0;
    std::optional<std::filesystem::path> resumed_from_;

private:
    std::vector<CachedPack> cached_;
};

} // namespace test_support
