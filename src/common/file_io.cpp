/*
 * Reads files whole and replaces their content in two ways. The whole write fills a temporary
 * file, flushes it and renames it over the target, so a failure before the rename leaves the old
 * content in place. The in-place rewrite works on the existing file itself. Failures are thrown as
 * FileError, but an exception from the caller's write function passes through unchanged.
 */
#include "common/file_io.h"

#include "common/path_text.h"
#include "platform/file_sync.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

std::string read_file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw FileError("Cannot read " + path_to_utf8(path));
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        throw FileError("Cannot read " + path_to_utf8(path));
    return bytes;
}

void write_file_whole(const fs::path& path, std::string_view bytes)
{
    write_file_whole(path,
                     [bytes](std::ostream& out) { out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); });
}

void write_file_whole(const fs::path& path, const std::function<void(std::ostream&)>& write)
{
    fs::path temporary = path;
    // In the target's own folder, since a rename cannot replace a file across file systems.
    temporary += ".part";
    std::error_code error;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.is_open())
            throw FileError("Cannot write " + path_to_utf8(path));
        try {
            write(out);
        } catch (...) {
            // Closed first, because Windows does not delete a file that is still open.
            out.close();
            fs::remove(temporary, error);
            throw;
        }
        // Closing writes out what is still buffered, so a full disk may show only in the check
        // after it.
        out.close();
        if (!out) {
            fs::remove(temporary, error);
            throw FileError("Cannot write " + path_to_utf8(path));
        }
    }
    // Renamed before its data is on the disk, the file could be found empty after a power cut.
    if (platform::flush_file_to_disk(temporary)) {
        fs::remove(temporary, error);
        throw FileError("Cannot write " + path_to_utf8(path) + " to the disk");
    }
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        throw FileError("Cannot replace " + path_to_utf8(path));
    }
}

void rewrite_file_in_place(const fs::path& path, std::string_view bytes)
{
    {
        // In and out: opened for writing without being truncated, and never created.
        std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        if (!out.is_open())
            throw FileError("Cannot write " + path_to_utf8(path));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
            throw FileError("Cannot write " + path_to_utf8(path));
    }
    std::error_code error;
    // Writing 50 bytes over an 80-byte file leaves 30 old ones at the end, cut off here.
    fs::resize_file(path, bytes.size(), error);
    if (error)
        throw FileError("Cannot write " + path_to_utf8(path) + ": " + error.message());
}
