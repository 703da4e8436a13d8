// Answer bodies in a content encoding, made by the test rather than by the test server, so that
// encodings can be stacked and a few kilobytes can stand for gigabytes once inflated.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace test_support {

enum class BodyEncoding { gzip, deflate };

// bytes in the encoding; "deflate" is the zlib format, as HTTP defines it.
std::string compressed(std::string_view bytes, BodyEncoding encoding);

// count blanks in the encoding, made a chunk at a time: a bomb that never exists inflated here.
std::string compressed_blanks(std::uint64_t count, BodyEncoding encoding);

} // namespace test_support
