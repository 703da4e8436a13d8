#include "common/byte_count.h"

std::string byte_count_text(std::uint64_t bytes)
{
    constexpr std::uint64_t mebibyte = 1024 * 1024;
    // Only whole mebibytes are shortened, so nothing is rounded: 1572864 stays "1572864 bytes".
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}
