// A size as a person reads it in a message: "256 MiB", "1500 bytes".
#pragma once

#include <cstdint>
#include <string>

std::string byte_count_text(std::uint64_t bytes);
