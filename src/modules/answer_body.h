// An answer's body as it arrives, held to a limit: libcurl hands over the body after every
// content encoding is undone, and a few kilobytes of stacked gzip can inflate to gigabytes, so
// the limit is held piece by piece, never against what came over the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace url_requests {

class AnswerBody {
public:
    AnswerBody(std::string& body, std::uint64_t limit) : body_(body), limit_(limit) {}

    // Adds the piece, or nothing when it would take the body past the limit; false then, and
    // the transfer is to end at once.
    bool append(const char* data, std::size_t length);
    bool too_large() const { return too_large_; }

private:
    std::string& body_;
    std::uint64_t limit_;
    bool too_large_ = false;
};

} // namespace url_requests
