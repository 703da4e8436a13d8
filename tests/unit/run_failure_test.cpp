// How a failure reaches the person reading the log: a pack reader gives its value or the words
// that follow the file's name, with the kind a caller acts on; a failure in a collection opens
// with the collection's name, put on in one place, and keeps the status of the answer it met.
#include "engine/base/result.h"
#include "engine/base/run_error.h"
#include "engine/packs/pack_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using engine::Problem;
using engine::Result;
using engine::RunError;
using test_support::TemporaryFolder;

namespace {

TEST(RunFailure, InCollection_OpensWithTheCollectionAndKeepsTheStatus)
{
    const RunError error = RunError::in_collection("Wifi", "creating the deployment failed: HTTP 404", 404);
    EXPECT_EQ(std::string(error.what()), "Collection Wifi: creating the deployment failed: HTTP 404");
    ASSERT_TRUE(error.status().has_value());
    EXPECT_EQ(*error.status(), 404);
    EXPECT_EQ(engine::collection_prefix("Wifi"), "Collection Wifi: ");
    EXPECT_FALSE(RunError::in_collection("Wifi", "x").status().has_value());
}

TEST(RunFailure, Result_HoldsTheValueOrTheProblem)
{
    const Result<std::string> read = std::string("bytes");
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value(), "bytes");

    const Result<std::string> refused = Problem("is larger than 32 MiB", Problem::Kind::over_limit);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.problem().text, "is larger than 32 MiB");
    EXPECT_EQ(refused.problem().kind, Problem::Kind::over_limit);
    EXPECT_EQ(Problem("has no \"payloads\" array").kind, Problem::Kind::other);
}

struct ReadCase {
    const char* name;
    const char* content; // nullptr: no file at all
    std::string problem; // empty: read
};

TEST(RunFailure, PackReaders_GiveWhatFollowsTheFileName)
{
    const ReadCase cases[] = {
        {"valid", R"({"a": 1})", ""},
        {"not JSON", "{\n  \"a\": ", "is not valid JSON (line 2, column 8)"},
        {"missing", nullptr, "is not a file"},
    };
    for (const ReadCase& item : cases) {
        SCOPED_TRACE(item.name);
        TemporaryFolder folder;
        const fs::path file = folder.path() / "Wifi.customfields";
        if (item.content)
            test_support::write_file(file, item.content);
        const Result<Json> read = engine::read_pack_json(file);
        EXPECT_EQ(read ? "" : read.problem().text, item.problem);
        if (read) {
            EXPECT_EQ(read.value(), Json::parse(item.content));
        }
    }
}

TEST(RunFailure, PackFileBeyondTheLimitOrUnreadable_IsOfItsOwnKind)
{
    TemporaryFolder folder;
    const fs::path file = folder.path() / "Huge.mobileconfig";
    test_support::write_file(file, "");
    fs::resize_file(file, 33 * 1024 * 1024); // sparse: nothing is written
    const Result<std::string> read = engine::read_pack_bytes(file);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.problem().kind, Problem::Kind::over_limit);
    EXPECT_EQ(engine::read_pack_bytes(folder.path()).problem().kind, Problem::Kind::unreadable);
}

} // namespace
