#include "engine/base/whole_number.h"

#include <cstdint>
#include <limits>

namespace engine {

std::optional<long long> whole_number(const Json& value)
{
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<long long>::max()))
            return std::nullopt;
        return static_cast<long long>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer())
        return value.get<long long>();
    return std::nullopt;
}

std::optional<long long> server_identifier(const Json& value)
{
    const auto number = whole_number(value);
    if (!number || *number < 0)
        return std::nullopt;
    return number;
}

} // namespace engine
