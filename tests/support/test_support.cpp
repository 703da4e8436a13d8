#include "support/test_support.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

namespace test_support {

TemporaryFolder::TemporaryFolder()
{
    std::random_device random;
    path_ = fs::temp_directory_path() / ("zt-test-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(path_);
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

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
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace test_support
