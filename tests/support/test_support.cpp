/*
 * Puts files, folders and odd filesystem entries on disk for tests, and catches what is printed.
 * The two classes undo their effect in their destructors; what write_file and make_odd_file create
 * stays, unless it lies under a TemporaryFolder that goes. A test can walk odd_file_cases and pass
 * each kind to make_odd_file.
 */
#include "support/test_support.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace test_support {

TemporaryFolder::TemporaryFolder()
{
    std::random_device random;
    // create_directories accepts a folder that already exists, so the two random numbers are what
    // keeps folders apart.
    path_ = fs::temp_directory_path() / ("zt-test-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(path_);
}

TemporaryFolder::~TemporaryFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// buffer_ is declared before previous_, so it exists by the time std::cout is pointed at it.
CapturedStdout::CapturedStdout() : previous_(std::cout.rdbuf(buffer_.rdbuf())) {}

CapturedStdout::~CapturedStdout()
{
    std::cout.rdbuf(previous_);
}

void write_file(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_file(const fs::path& path)
{
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // For example, "a\n\nb\n" gives "a", "" and "b".
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

const std::vector<OddFileCase>& odd_file_cases()
{
    static const std::vector<OddFileCase> cases{
        {"Fifo", OddFile::fifo, "is a FIFO (named pipe)"},
        {"Socket", OddFile::socket, "is a socket"},
        {"Folder", OddFile::folder, "is a folder"},
        {"LinkToFifo", OddFile::link_to_fifo, "is a symbolic link to a FIFO (named pipe)"},
        {"LinkToDevZero", OddFile::link_to_device, "is a symbolic link to a device"},
        {"LinkToFolder", OddFile::link_to_folder, "is a symbolic link to a folder"},
    };
    return cases;
}

void make_odd_file(const std::filesystem::path& path, OddFile kind)
{
    std::filesystem::path target = path;
    // += extends the last name, so "x" becomes "x.target"; /= would make a path inside it.
    target += ".target";
    const auto require = [&path](bool made) {
        if (!made)
            throw std::runtime_error("cannot make the odd file " + path.string());
    };
    switch (kind) {
    case OddFile::fifo:
        require(mkfifo(path.c_str(), 0600) == 0);
        return;
    case OddFile::socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The strict comparison leaves a byte for the closing NUL: with Linux's 108-byte sun_path,
        // 107 bytes is the longest path accepted.
        require(path.native().size() < sizeof address.sun_path);
        path.native().copy(address.sun_path, sizeof address.sun_path - 1);
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(listener); // the socket file stays
        require(bound);
        return;
    }
    case OddFile::folder:
        std::filesystem::create_directories(path);
        return;
    case OddFile::link_to_fifo:
        require(mkfifo(target.c_str(), 0600) == 0);
        std::filesystem::create_symlink(target, path);
        return;
    case OddFile::link_to_device:
        std::filesystem::create_symlink("/dev/zero", path);
        return;
    case OddFile::link_to_folder:
        std::filesystem::create_directories(target);
        std::filesystem::create_directory_symlink(target, path);
        return;
    }
}

} // namespace test_support
