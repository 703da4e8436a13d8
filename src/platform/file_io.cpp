/*
 * Reads regular files up to a byte limit and replaces files by way of a temporary one. Reads look
 * at the name first, then let platform::read_regular_file judge the opened file, and turn each
 * kind of problem into a FileError sentence. A whole write resolves links, fills a ".part" file
 * beside the real target, flushes it to the disk and renames it, in that order; the failures it
 * detects along the way try to remove the temporary file. The in-place rewrite skips all of that
 * and works on the existing file directly.
 */
#include "platform/file_io.h"

#include "common/byte_count.h"
#include "common/path_text.h"
#include "platform/file_read.h"
#include "platform/file_sync.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The words follow "is " or " leads to " in the callers' messages. The default also covers a type
// that could not be determined.
std::string kind_text(fs::file_type type)
{
    switch (type) {
    case fs::file_type::directory:
        return "a folder";
    case fs::file_type::fifo:
        return "a FIFO (named pipe)";
    case fs::file_type::block:
    case fs::file_type::character:
        return "a device";
    case fs::file_type::socket:
        return "a socket";
    default:
        return "not a regular file";
    }
}

// A free name counts because a write may create it. A failed look (file_type::none) is not free,
// so whole_write_target refuses a path it cannot examine.
bool is_free_or_regular(fs::file_type type)
{
    return type == fs::file_type::regular || type == fs::file_type::not_found;
}

// Links are followed at most this often, as the operating systems do.
constexpr int max_link_steps = 40;

} // namespace

std::optional<std::string> not_a_regular_file(const fs::path& path)
{
    std::error_code error;
    const fs::file_type own = fs::symlink_status(path, error).type();
    // A path that cannot be examined is no problem here either; the open that follows reports the
    // failure.
    if (own == fs::file_type::not_found || own == fs::file_type::none)
        return std::nullopt;
    const fs::file_type followed = fs::status(path, error).type();
    // A link to a missing file passes as free, while a loop of links gives file_type::none and the
    // "nothing it can follow" text.
    if (own == fs::file_type::symlink) {
        if (is_free_or_regular(followed))
            return std::nullopt;
        return "is a symbolic link to " + (followed == fs::file_type::none ? std::string("nothing it can follow")
                                                                            : kind_text(followed));
    }
    if (own == fs::file_type::regular)
        return std::nullopt;
    return "is " + kind_text(own);
}

fs::path whole_write_target(const fs::path& path)
{
    fs::path target = path;
    // Follows one link per round until something other than a link is found. Steps 0 to 39 may
    // each follow one; a 41st link, met at step 40, throws, which also ends a loop of links.
    for (int step = 0;; ++step) {
        std::error_code error;
        const fs::file_type type = fs::symlink_status(target, error).type();
        if (type != fs::file_type::symlink) {
            if (is_free_or_regular(type))
                return target;
            throw FileError(path_to_utf8(path) + (target == path ? " is " : " leads to ") + kind_text(type) +
                            ", not a file; it is not replaced");
        }
        const fs::path link = fs::read_symlink(target, error);
        if (error || step == max_link_steps)
            throw FileError(path_to_utf8(path) + " is a symbolic link that leads nowhere it can follow; nothing "
                                                 "was written");
        // A relative link counts from the folder that holds it, not from the working directory:
        // "/a/link" to "../b/x" becomes "/a/../b/x".
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
}

namespace {

std::string read_regular_bytes(const fs::path& path, std::uint64_t max_bytes, platform::Beyond beyond)
{
    // The look by name says what is in the way; the check on the opened file catches a swap
    // made after that look.
    if (const std::optional<std::string> problem = not_a_regular_file(path))
        throw FileError(path_to_utf8(path) + " " + *problem + ", not a file; it is not read");
    platform::RegularFileRead read = platform::read_regular_file(path, max_bytes, beyond);
    using Problem = platform::RegularFileRead::Problem;
    switch (read.problem) {
    case Problem::none:
        // bytes is a member, not a local of its own, so without the move it would be copied.
        return std::move(read.bytes);
    case Problem::not_regular:
        throw FileError(path_to_utf8(path) + " was replaced by something that is not a file while it was opened; it is "
                                             "not read");
    case Problem::too_large:
        throw FileError(path_to_utf8(path) + " is larger than " + byte_count_text(max_bytes) +
                        ", far more than such a file holds; it is not read");
    case Problem::cannot_open:
    case Problem::cannot_read:
        // Both leave the switch for the general sentence below it.
        break;
    }
    throw FileError("Cannot read " + path_to_utf8(path));
}

} // namespace

std::string read_file_bytes(const fs::path& path, std::uint64_t max_bytes)
{
    return read_regular_bytes(path, max_bytes, platform::Beyond::too_large);
}

std::string read_file_start(const fs::path& path, std::uint64_t max_bytes)
{
    return read_regular_bytes(path, max_bytes, platform::Beyond::left_unread);
}

void remove_leftover_temporary(const fs::path& temporary)
{
    // Whatever is there is this program's own leftover, never the user's file.
    std::error_code error;
    // A regular leftover stays, since the next open truncates it. The folder test uses
    // symlink_status, so a link to a folder is removed as a link and the folder is untouched.
    if (not_a_regular_file(temporary) && !fs::is_directory(fs::symlink_status(temporary, error)))
        fs::remove(temporary, error);
}

void write_file_whole(const fs::path& path, std::string_view bytes)
{
    write_file_whole(path,
                     [bytes](std::ostream& out) { out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); });
}

void write_file_whole(const fs::path& named, const std::function<void(std::ostream&)>& write)
{
    // Resolved before the temporary name is formed: the ".part" file then lies beside the real
    // file, in the same folder, and the rename replaces that file instead of the link.
    const fs::path path = whole_write_target(named);
    fs::path temporary = path;
    temporary += ".part";
    std::error_code error;
    // Has to come before the open below, which would wait on a FIFO left at this name.
    remove_leftover_temporary(temporary);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.is_open())
            throw FileError("Cannot write " + path_to_utf8(path));
        try {
            write(out);
        } catch (...) {
            // Closed before the removal because Windows does not normally delete a file that is
            // still open. The caller gets the exception that write threw.
            out.close();
            fs::remove(temporary, error);
            throw;
        }
        // Closing writes out the last buffered bytes, so a full disk may show only now; the stream
        // is tested after it for that reason. The test also catches a stream that write left
        // failed.
        out.close();
        if (!out) {
            fs::remove(temporary, error);
            throw FileError("Cannot write " + path_to_utf8(path));
        }
    }
    // Renamed before its data is on the disk, the file could be found empty after a power cut.
    if (platform::flush_file_to_disk(temporary)) {
        // A true result means that the flush failed. The old file has not been touched yet.
        fs::remove(temporary, error);
        throw FileError("Cannot write " + path_to_utf8(path) + " to the disk");
    }
    // The first step that changes the target; until here a failure leaves the old content as it
    // was.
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
    // Cuts off the old tail: 60 bytes written over a file of 100 leave 40 old ones behind. It
    // follows the close, so that all buffered bytes are in the file before its length is set.
    fs::resize_file(path, bytes.size(), error);
    if (error)
        throw FileError("Cannot write " + path_to_utf8(path) + ": " + error.message());
}
