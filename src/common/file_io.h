// Whole-file reads and writes. A file that is rewritten is written to a temporary name beside
// it and then renamed over the old one, so a crash or a closed window never leaves half a file.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's bytes; throws FileError with a sentence naming the file when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

// Replaces the file's content whole; throws FileError when it cannot be written.
void write_file_whole(const std::filesystem::path& path, std::string_view bytes);
