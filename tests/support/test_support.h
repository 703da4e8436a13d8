// Helpers shared by the tests: temporary folders, captured standard output.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// A fresh folder removed when the object goes away.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Collects what is written to std::cout while it lives (traces).
class CapturedStdout {
public:
    CapturedStdout();
    ~CapturedStdout();
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;
    std::string text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
// The lines of a text, without their line breaks; a last piece without one is a line too.
std::vector<std::string> lines_of(const std::string& text);

// What stands where a program expects a regular file: each would block a read, read without end
// or be replaced by a rename.
enum class OddFile { fifo, socket, folder, link_to_fifo, link_to_device, link_to_folder };

struct OddFileCase {
    const char* name; // for test names
    OddFile kind;
    const char* described; // how a message names it: "is a FIFO (named pipe)"
};

// Every kind, with its name and description.
const std::vector<OddFileCase>& odd_file_cases();

// Makes one at path; a link's target is made beside it under path + ".target" (a device link
// leads to /dev/zero, which reads without end).
void make_odd_file(const std::filesystem::path& path, OddFile kind);

} // namespace test_support
