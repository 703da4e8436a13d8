// Whole-file writes: the old content stays until the new one is complete and on the disk, and a
// failed write leaves no temporary file behind. Working copies are rewritten in place.
#include "platform/file_io.h"
#include "platform/file_read.h"
#include "platform/file_sync.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <csignal>
#include <ostream>
#include <optional>
#include <stdexcept>
#include <string>

#include <sys/resource.h>

namespace fs = std::filesystem;
using test_support::TemporaryFolder;

namespace {

// Files beyond the limit cannot grow: the next write fails as on a full disk.
class FileSizeLimit {
public:
    // Saves the current limit before anything changes, so the destructor can put back exactly what
    // the process had. The limit counts for the whole process, which is why such an object lives
    // just around the failing call or in a test of its own.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process when a write passes the limit. With the signal
        // ignored the write returns an error instead, which is what the code under test has to
        // notice.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        // Lowers the soft limit and leaves the hard one as it was. A process may raise its soft
        // limit again up to the hard limit without extra rights, so the destructor can restore it.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undoes the constructor in reverse: the signal stays ignored until the old limit is back.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
};

// Lists the direct entries of a folder, whatever their kind, by bare name. directory_iterator
// gives no fixed order, so the names are sorted before tests compare them. A temporary file left
// behind under any name shows up as an extra element.
std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteFileWhole, Success_ReplacesContentAndLeavesNoTemporary)
{
    TemporaryFolder folder;
    const fs::path file = folder.path() / "SG_group.json";
    test_support::write_file(file, "old");

    write_file_whole(file, "new content");

    EXPECT_EQ(test_support::read_file(file), "new content");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"SG_group.json"});
}

TEST(WriteFileWhole, DiskFullDuringWrite_OldContentKeptAndTemporaryRemoved)
{
    TemporaryFolder folder;
    const fs::path file = folder.path() / "SG_group.json";
    test_support::write_file(file, "old");
    // 256 KiB are 262144 bytes, 64 times the 4096 allowed below, so the write must fail with part
    // of the content still to come.
    const std::string large(256 * 1024, 'x');

    {
        FileSizeLimit limit(4096);
        EXPECT_THROW(write_file_whole(file, large), FileError);
    }

    EXPECT_EQ(test_support::read_file(file), "old");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"SG_group.json"});
}

TEST(WriteFileWhole, RenameRefused_TemporaryRemoved)
{
    TemporaryFolder folder;
    const fs::path target = folder.path() / "DR_board.json";
    // Puts a file under target, which makes target itself a folder with content. A file cannot be
    // renamed over a folder, so the call has to fail, and the folder must remain the sole entry.
    test_support::write_file(target / "inside.txt", "a folder stands where the file should go");

    EXPECT_THROW(write_file_whole(target, "{}"), FileError);

    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"DR_board.json"});
}

TEST(WriteFileWhole, FolderMissing_RaisesErrorAndCreatesNothing)
{
    TemporaryFolder folder;
    // The parent folder does not exist and must not be created on the way: the empty listing below
    // covers both a new folder and a stray temporary file.
    EXPECT_THROW(write_file_whole(folder.path() / "missing" / "x.json", "{}"), FileError);
    EXPECT_TRUE(names_in(folder.path()).empty());
}

// Both forms keep the whole-file promise.
TEST(WriteFileWhole, BothForms_ReplaceWholeOrKeepOldOnDiskFull)
{
    const std::string large(256 * 1024, 'x');
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(testing::Message() << "streamed " << streamed);
        // One call shape for both overloads, so the same checks run on each. The streamed form
        // puts the bytes out through a callback; the other passes them as one string.
        auto write = [&](const fs::path& file, const std::string& bytes) {
            if (streamed)
                write_file_whole(file, [&bytes](std::ostream& out) { out << bytes; });
            else
                write_file_whole(file, bytes);
        };
        TemporaryFolder folder;
        const fs::path file = folder.path() / "DR_board.json";
        test_support::write_file(file, "old");

        write(file, "new content");
        EXPECT_EQ(test_support::read_file(file), "new content");
        {
            FileSizeLimit limit(4096);
            EXPECT_THROW(write(file, large), FileError);
        }
        EXPECT_EQ(test_support::read_file(file), "new content");
        EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"DR_board.json"});
    }
}

// The extracted copies are rewritten where they are: whatever the lengths, the file holds the
// new bytes and nothing of the old ones, and no other file appears.
TEST(RewriteFileInPlace, LongerShorterSameOrEmpty_FileHoldsExactlyTheNewBytes)
{
    // The pairs differ in how the lengths relate. Going from the long text to "short" needs the
    // file cut: with the first five bytes overwritten alone, "shortger content than the new one"
    // would remain. "same!" and "equal" both have five bytes, so a right size does not prove right
    // bytes.
    const struct {
        std::string old_bytes;
        std::string new_bytes;
    } cases[] = {
        {"short", "a longer content than before"},
        {"a longer content than the new one", "short"},
        {"same!", "equal"},
        {"something", ""},
        {"", "from nothing"},
    };
    for (const auto& [old_bytes, new_bytes] : cases) {
        SCOPED_TRACE(old_bytes + " -> " + new_bytes);
        TemporaryFolder folder;
        const fs::path file = folder.path() / "Profile 1.mobileconfig";
        test_support::write_file(file, old_bytes);

        rewrite_file_in_place(file, new_bytes);

        EXPECT_EQ(test_support::read_file(file), new_bytes);
        EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"Profile 1.mobileconfig"});
    }
}

TEST(RewriteFileInPlace, MissingFileOrFolderInTheWay_RaisesErrorAndCreatesNothing)
{
    TemporaryFolder folder;
    // Unlike write_file_whole, the rewrite needs a file that is already there; a missing one is an
    // error and is not created.
    EXPECT_THROW(rewrite_file_in_place(folder.path() / "SG_group.json", "{}"), FileError);
    EXPECT_TRUE(names_in(folder.path()).empty());

    const fs::path in_the_way = folder.path() / "SG_other.json";
    fs::create_directory(in_the_way);
    EXPECT_THROW(rewrite_file_in_place(in_the_way, "{}"), FileError);
    EXPECT_TRUE(fs::is_directory(in_the_way));
}

TEST(RewriteFileInPlace, DiskFull_RaisesError)
{
    TemporaryFolder folder;
    const fs::path file = folder.path() / "SG_group.json";
    test_support::write_file(file, "old");
    // Declared after the folder and so destroyed before it: the limit is gone when the folder is
    // cleaned up. The content is not checked, because a rewrite in place has no second copy to
    // fall back on.
    FileSizeLimit limit(4096);
    EXPECT_THROW(rewrite_file_in_place(file, std::string(256 * 1024, 'x')), FileError);
}

TEST(WriteFileWhole, StreamWriterThrows_OldContentKeptTemporaryRemovedErrorPassedOn)
{
    TemporaryFolder folder;
    const fs::path file = folder.path() / "2026-12-15_11-08-07.json";
    test_support::write_file(file, "old");

    // The writer fails after half a record has gone into the stream. Its own exception must reach
    // the caller, and the half record must reach neither the target nor a leftover file.
    EXPECT_THROW(write_file_whole(file,
                                  [](std::ostream& out) {
                                      out << "{\"half\": ";
                                      throw std::runtime_error("record could not be written");
                                  }),
                 std::runtime_error);

    EXPECT_EQ(test_support::read_file(file), "old");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"2026-12-15_11-08-07.json"});
}

TEST(WriteFileWhole, StreamLeftFailedByWriter_RaisesFileErrorAndKeepsOldContent)
{
    TemporaryFolder folder;
    const fs::path file = folder.path() / "2026-12-15_11-08-07.json";
    test_support::write_file(file, "old");

    EXPECT_THROW(write_file_whole(file,
                                  [](std::ostream& out) {
                                      out << "{}";
                                      // The writer returns normally and reports trouble through
                                      // the stream state alone, so write_file_whole has to look at
                                      // that state after the callback before it replaces the old
                                      // content.
                                      out.setstate(std::ios::badbit);
                                  }),
                 FileError);

    EXPECT_EQ(test_support::read_file(file), "old");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"2026-12-15_11-08-07.json"});
}

TEST(FlushFileToDisk, ExistingFileFlushed_MissingFileReported)
{
    TemporaryFolder folder;
    const fs::path file = folder.path() / "written.json";
    test_support::write_file(file, "{}");
    // The result reads as an error value: false means flushed, true means something went wrong.
    EXPECT_FALSE(platform::flush_file_to_disk(file));
    EXPECT_TRUE(platform::flush_file_to_disk(folder.path() / "missing.json"));
}

} // namespace

// --- What is not a regular file ------------------------------------------------------------

class OddFileTest : public ::testing::TestWithParam<test_support::OddFileCase> {
protected:
    void SetUp() override { test_support::make_odd_file(odd, GetParam().kind); }

    TemporaryFolder folder;
    // Initialised from folder, so it has to stay declared after it.
    fs::path odd = folder.path() / "record.json";
};

// Refused by name before it is opened: a FIFO would block the open, /dev/zero read without end.
TEST_P(OddFileTest, ReadWhole_RefusedByNameBeforeReading)
{
    EXPECT_EQ(not_a_regular_file(odd), std::optional<std::string>(GetParam().described));
    try {
        read_file_bytes(odd);
        ADD_FAILURE() << "read";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  odd.string() + " " + GetParam().described + ", not a file; it is not read");
    }
}

// Never replaced by a rename, never written into: what stood there stands there still.
TEST_P(OddFileTest, WriteWhole_RefusedAndLeftAsItWas)
{
    // symlink_status looks at the name itself and does not follow a link, so a link replaced by a
    // regular file would show as a changed type.
    const fs::file_type before = fs::symlink_status(odd).type();
    try {
        write_file_whole(odd, "record");
        ADD_FAILURE() << "written";
    } catch (const FileError& error) {
        EXPECT_NE(std::string(error.what()).find(odd.string()), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("it is not replaced"), std::string::npos) << error.what();
    }
    EXPECT_EQ(fs::symlink_status(odd).type(), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path() / "record.json.part")));
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddFileTest, ::testing::ValuesIn(test_support::odd_file_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A link to a regular file (or to where none is yet) is written through: the link stays a link.
TEST(WriteFileWhole, SymbolicLinkToFile_WrittenThroughToItsTarget)
{
    TemporaryFolder folder;
    fs::create_directories(folder.path() / "kept");
    for (const bool target_exists : {true, false}) {
        SCOPED_TRACE(target_exists ? "target exists" : "target not there yet");
        const fs::path target = folder.path() / "kept" / (target_exists ? "old.json" : "new.json");
        const fs::path link = folder.path() / (target_exists ? "report.json" : "report2.json");
        if (target_exists)
            test_support::write_file(target, "old");
        // The link's text is relative, as in kept/old.json. It counts from the link's own folder,
        // not from the working directory, so the write must resolve it that way to find the
        // target.
        fs::create_symlink(fs::path("kept") / target.filename(), link);

        write_file_whole(link, "record");

        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(test_support::read_file(target), "record");
        EXPECT_EQ(names_in(folder.path() / "kept"), std::vector<std::string>{target_exists ? "old.json" : "new.json"});
        // Clears the folder for the second round, whose listing must show new.json alone.
        fs::remove(target);
    }
}

TEST(WriteFileWhole, FifoUnderTheTemporaryName_RemovedNotWaitedOn)
{
    TemporaryFolder folder;
    const fs::path file = folder.path() / "report.json";
    // Opening a FIFO for writing waits for a reader, and none comes here. The leftover under the
    // temporary name has to go before the new temporary file is opened, or the call would hang.
    test_support::make_odd_file(folder.path() / "report.json.part", test_support::OddFile::fifo);
    write_file_whole(file, "record");
    EXPECT_EQ(test_support::read_file(file), "record");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"report.json"});
}

// The limit is held while reading: one byte over is refused, the limit itself is read.
TEST(ReadFileBytes, Limit_HeldWhileReading)
{
    TemporaryFolder folder;
    const fs::path file = folder.path() / "record.json";
    test_support::write_file(file, std::string(200'000, 'x'));
    EXPECT_EQ(read_file_bytes(file, 200'000).size(), 200'000U);
    try {
        read_file_bytes(file, 199'999);
        ADD_FAILURE() << "read past the limit";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  file.string() + " is larger than 199999 bytes, far more than such a file holds; it is not read");
    }
    EXPECT_EQ(read_file_bytes(file).size(), 200'000U);
}

// What the name leads to is judged on the opened file: a FIFO swapped in after the look by name
// (here: asked for directly) is refused at once instead of waiting for a writer, and a device
// link is refused instead of read without end.
TEST(ReadRegularFile, FifoOrDeviceWhereAFileWasSeen_RefusedWithoutWaiting)
{
    using Problem = platform::RegularFileRead::Problem;
    TemporaryFolder folder;
    const fs::path fifo = folder.path() / "record.json";
    test_support::make_odd_file(fifo, test_support::OddFile::fifo);
    // Runs on its own thread so that the wait can be timed. The future from std::async waits for
    // that thread in its destructor, so an open still waiting must be released before the test can
    // return.
    auto opened = std::async(std::launch::async, [&] { return platform::read_regular_file(fifo, 1024); });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Let the waiting open return, so the test fails instead of hanging.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "the open waited for a writer";
        opened.wait();
        close(writer);
        return;
    }
    EXPECT_EQ(opened.get().problem, Problem::not_regular);

    const fs::path device = folder.path() / "device.json";
    test_support::make_odd_file(device, test_support::OddFile::link_to_device);
    EXPECT_EQ(platform::read_regular_file(device, 1024).problem, Problem::not_regular);

    const fs::path file = folder.path() / "file.json";
    test_support::write_file(file, "{}");
    // The limit equals the size: two bytes with a limit of 2 are read, and the same file with a
    // limit of 1 is too_large.
    const platform::RegularFileRead read = platform::read_regular_file(file, 2);
    EXPECT_EQ(read.problem, Problem::none);
    EXPECT_EQ(read.bytes, "{}");
    EXPECT_EQ(platform::read_regular_file(file, 1).problem, Problem::too_large);
    EXPECT_EQ(platform::read_regular_file(folder.path() / "missing.json", 1).problem, Problem::cannot_open);
}
