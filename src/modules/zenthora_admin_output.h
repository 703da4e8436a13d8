// The Admin tool's output read as it streams: the lines are found as they come, so that the
// first "DETAIL:" line is seen wherever it lies and the last lines are at hand, while only a
// bounded part of the output is held whatever the tool prints.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zenthora_admin {

class AdminOutputReader {
public:
    // The next piece of output, UTF-8, cut anywhere (a line break split between two pieces is
    // still one).
    void read(std::string_view text);
    // The output has ended: a last line without a line break counts too.
    void finish();

    // The first input_limits::max_admin_output_bytes of the output.
    const std::string& kept() const { return kept_; }
    // The first line that holds "DETAIL:" (within the kept length of its line), or nothing.
    const std::optional<std::string>& detail_line() const { return detail_line_; }
    // The last lines that are not blank, at most input_limits::admin_output_tail_lines of them
    // and admin_output_tail_bytes in all, as the tool wrote them.
    std::vector<std::string> last_lines() const;

    std::string take_kept() { return std::move(kept_); }
    std::optional<std::string> take_detail_line() { return std::move(detail_line_); }

private:
    void scan(std::string_view text, bool final);
    void add_to_line(std::string_view text);
    void end_line();

    std::string kept_;
    std::string carry_; // the start of what may be a line break the next piece completes
    std::string line_;  // the line being read, up to the kept length
    bool line_open_ = false;
    std::optional<std::string> detail_line_;
    std::deque<std::string> tail_;
    std::size_t tail_bytes_ = 0;
};

} // namespace zenthora_admin
