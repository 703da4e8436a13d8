// The SHA-256 of a file by the system's own implementation: the published test vectors, a file
// read in several blocks against an independent implementation, and files that are not regular
// refused without a wait. The staged packs' reading and hashing is checked here too.
#include "engine/packs/staged_packs.h"
#include "platform/file_read.h"
#include "platform/sha256.h"
#include "support/test_support.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Problem = platform::RegularFileRead::Problem;
using test_support::TemporaryFolder;
using test_support::write_file;

namespace {

// Bytes that repeat only after a long stretch, so that a block handed twice or left out changes
// the hash.
std::string varied_bytes(std::size_t count)
{
    std::string bytes(count, '\0');
    std::uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xff);
    }
    return bytes;
}

std::string independent_sha256(const std::string& bytes)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// The file is opened on another thread, so that an open that waits fails the test instead of
// hanging it: a writer is opened to let it return.
platform::FileSha256 hash_without_hanging(const fs::path& file)
{
    auto hashed = std::async(std::launch::async, [&file] { return platform::file_sha256(file); });
    if (hashed.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        const int writer = open(file.c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "the hash waited on " << file;
        hashed.wait();
        close(writer);
    }
    return hashed.get();
}

TEST(FileSha256, PublishedVectors_TheirDigests)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* digest;
    };
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 448 bits: its padding takes a second block.
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million times a", std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    TemporaryFolder folder;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path file = folder.path() / "pack.zip";
        write_file(file, test.bytes);

        const platform::FileSha256 hashed = platform::file_sha256(file);

        EXPECT_EQ(hashed.problem, Problem::none);
        EXPECT_EQ(hashed.hex, test.digest);
    }
}

// Larger than the block the hash reads at a time, and not a whole number of them.
TEST(FileSha256, FileOfSeveralReadBlocks_SameDigestAsAnotherImplementation)
{
    TemporaryFolder folder;
    const fs::path file = folder.path() / "large.zip";
    const std::string bytes = varied_bytes(3 * 1024 * 1024 + 4321);
    write_file(file, bytes);

    const platform::FileSha256 hashed = platform::file_sha256(file);

    EXPECT_EQ(hashed.problem, Problem::none);
    EXPECT_EQ(hashed.hex, independent_sha256(bytes));
}

TEST(FileSha256, MissingFile_CannotOpenAndNoDigest)
{
    TemporaryFolder folder;
    const platform::FileSha256 hashed = platform::file_sha256(folder.path() / "missing.zip");
    EXPECT_EQ(hashed.problem, Problem::cannot_open);
    EXPECT_EQ(hashed.hex, "");
}

class FileSha256OddFile : public ::testing::TestWithParam<test_support::OddFileCase> {};

// A FIFO without a writer is never waited on, a device never read without end, a folder never
// taken for a file.
TEST_P(FileSha256OddFile, NotARegularFile_RefusedWithoutADigest)
{
    TemporaryFolder folder;
    const fs::path odd = folder.path() / "pack.zip";
    test_support::make_odd_file(odd, GetParam().kind);

    const platform::FileSha256 hashed = hash_without_hanging(odd);

    EXPECT_NE(hashed.problem, Problem::none);
    EXPECT_EQ(hashed.hex, "");
    // A socket does not even open.
    if (GetParam().kind != test_support::OddFile::socket) {
        EXPECT_EQ(hashed.problem, Problem::not_regular);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileSha256OddFile, ::testing::ValuesIn(test_support::odd_file_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadRegularFileBlocks, LargeFile_HandedWholeInOrderInBlocksOfAtMostTheSize)
{
    TemporaryFolder folder;
    const fs::path file = folder.path() / "large.zip";
    const std::string bytes = varied_bytes(2 * 65536 + 100);
    write_file(file, bytes);
    std::string handed;
    std::vector<std::size_t> sizes;

    const Problem problem = platform::read_regular_file_blocks(file, 65536, [&](std::string_view block) {
        handed.append(block);
        sizes.push_back(block.size());
    });

    EXPECT_EQ(problem, Problem::none);
    EXPECT_EQ(handed, bytes);
    ASSERT_GE(sizes.size(), 3u);
    for (const std::size_t size : sizes)
        EXPECT_LE(size, 65536u);
}

// The packs as a run and the checks before it know them: each regular one with its size and
// hash, anything else by what it is, and nothing waited on.
TEST(StagedPacks, Downloads_EachPackWithSizeAndHashAndOddOnesNamed)
{
    TemporaryFolder folder;
    const fs::path downloads = folder.path() / "downloads";
    write_file(downloads / "Wi-Fi.zip", "abc");
    write_file(downloads / "Notes.txt", "not a pack");
    test_support::make_odd_file(downloads / "Printers.zip", test_support::OddFile::fifo);

    auto read = std::async(std::launch::async, [&] { return engine::read_staged_packs(downloads); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the reading waited on a FIFO";
    const engine::StagedPacks packs = read.get();

    ASSERT_EQ(packs.size(), 2u);
    const engine::StagedPack* wifi = engine::find_staged_pack(packs, "Wi-Fi.zip");
    const engine::StagedPack* printers = engine::find_staged_pack(packs, "Printers.zip");
    ASSERT_TRUE(wifi && printers);
    EXPECT_EQ(wifi->size, 3u);
    EXPECT_EQ(wifi->sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(wifi->not_a_file, "");
    EXPECT_EQ(printers->sha256, "");
    EXPECT_EQ(printers->not_a_file, "is a FIFO (named pipe)");
    EXPECT_EQ(engine::find_staged_pack(packs, "Notes.txt"), nullptr);
}

} // namespace
