/*
 * Compresses test bodies with zlib through one shared loop that pulls its input from a callback.
 * Each call gives the next piece, and an empty view ends the stream. Only the compressed output
 * grows in memory, so a huge run of blanks costs one reused block.
 */
#include "support/compressed_body.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace test_support {

namespace {

int window_bits(BodyEncoding encoding)
{
    // 15 selects the largest window, 32 KiB; adding 16 makes zlib write a gzip wrapper instead of
    // its own.
    return encoding == BodyEncoding::gzip ? 15 + 16 : 15;
}

// Compresses what next_chunk hands over until it hands over nothing.
std::string deflate_chunks(BodyEncoding encoding, const std::function<std::string_view()>& next_chunk)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits(encoding), 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib cannot start compressing");
    std::string output;
    char buffer[64 * 1024];
    for (;;) {
        const std::string_view chunk = next_chunk();
        const int flush = chunk.empty() ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        stream.avail_in = static_cast<uInt>(chunk.size());
        int status = Z_OK;
        // A full buffer may mean that more output is pending, so deflate runs again until it
        // leaves room.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            status = deflate(&stream, flush);
            output.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
        if (flush == Z_FINISH) {
            // Released before the status check, so the throw does not leak zlib's state.
            deflateEnd(&stream);
            if (status != Z_STREAM_END)
                throw std::runtime_error("zlib did not finish compressing");
            return output;
        }
    }
}

} // namespace

std::string compressed(std::string_view bytes, BodyEncoding encoding)
{
    bool given = false;
    return deflate_chunks(encoding, [&]() -> std::string_view {
        if (given)
            return {};
        given = true;
        return bytes;
    });
}

std::string compressed_blanks(std::uint64_t count, BodyEncoding encoding)
{
    const std::string blanks(1024 * 1024, ' ');
    std::uint64_t left = count;
    return deflate_chunks(encoding, [&]() -> std::string_view {
        // For 2.5 MiB the calls give 1 MiB, 1 MiB, 0.5 MiB and then the empty view that ends the
        // stream.
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, blanks.size()));
        left -= size;
        return std::string_view(blanks).substr(0, size);
    });
}

} // namespace test_support
