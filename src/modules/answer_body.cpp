#include "modules/answer_body.h"

#include <algorithm>
#include <bit>

namespace url_requests {

bool AnswerBody::append(const char* data, std::size_t length)
{
    const std::uint64_t room = limit_ - std::min<std::uint64_t>(body_.size(), limit_);
    if (too_large_ || length > room) {
        too_large_ = true;
        return false;
    }
    // Grown to powers of two and never past the limit: a body held up to the limit needs at
    // most one and a half times the limit at the moment it moves to a larger block, where the
    // string's own growth could allocate nearly twice the limit.
    const std::size_t needed = body_.size() + length;
    if (needed > body_.capacity())
        body_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(std::bit_ceil(needed), limit_)));
    body_.append(data, length);
    return true;
}

} // namespace url_requests
