#include "platform/sha256.h"

#include "platform/sha256_digest.h"

#include <cstddef>

namespace platform {

namespace {

// Large enough that a read and a call into the library cost nothing beside the hashing of the
// block, small enough to stay in the processor's cache.
constexpr std::size_t block_bytes = 1024 * 1024;

std::string hex_text(const Sha256Digest::Value& digest)
{
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const unsigned char byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

} // namespace

FileSha256 file_sha256(const std::filesystem::path& file)
{
    using Problem = RegularFileRead::Problem;
    try {
        Sha256Digest digest;
        const Problem problem =
            read_regular_file_blocks(file, block_bytes, [&digest](std::string_view block) { digest.add(block); });
        if (problem != Problem::none)
            return {problem, {}};
        return {Problem::none, hex_text(digest.finish())};
    } catch (const DigestError&) {
        // The file was there; what failed is the library, and the caller has no other hash.
        return {Problem::cannot_read, {}};
    }
}

} // namespace platform
