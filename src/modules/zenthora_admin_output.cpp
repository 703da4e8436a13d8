#include "modules/zenthora_admin_output.h"

#include "common/input_limits.h"

#include <algorithm>
#include <array>

namespace zenthora_admin {

namespace {

// Line breaks as a Unicode-aware splitter sees them, in UTF-8; "\r\n" before "\r".
constexpr std::array<std::string_view, 11> line_breaks{
    "\r\n", "\n", "\r", "\v", "\f", "\x1c", "\x1d", "\x1e", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"};
// The bytes a line break can begin with.
constexpr std::string_view break_starts = "\r\n\v\f\x1c\x1d\x1e\xc2\xe2";

constexpr std::size_t incomplete = static_cast<std::size_t>(-1);

// The length of the line break at the start of text; 0 when none begins there, incomplete when
// text ends inside what may still become one (and more text may follow).
std::size_t break_length(std::string_view text, bool final)
{
    for (const std::string_view brk : line_breaks) {
        if (text.starts_with(brk))
            return brk.size();
        if (!final && text.size() < brk.size() && brk.starts_with(text))
            return incomplete;
    }
    return 0;
}

bool blank(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// At most limit bytes of text, never cutting a UTF-8 character in two.
std::string_view utf8_prefix(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80)
        --limit;
    return text.substr(0, limit);
}

} // namespace

void AdminOutputReader::read(std::string_view text)
{
    const std::size_t room = input_limits::max_admin_output_bytes - kept_.size();
    kept_.append(text.substr(0, std::min(room, text.size())));
    if (carry_.empty()) {
        scan(text, false);
        return;
    }
    std::string joined = std::move(carry_);
    carry_.clear();
    joined.append(text);
    scan(joined, false);
}

void AdminOutputReader::finish()
{
    const std::string rest = std::move(carry_);
    carry_.clear();
    scan(rest, true);
    if (line_open_)
        end_line();
}

void AdminOutputReader::scan(std::string_view text, bool final)
{
    std::size_t start = 0;
    std::size_t at = 0;
    while ((at = text.find_first_of(break_starts, at)) != std::string_view::npos) {
        const std::size_t length = break_length(text.substr(at), final);
        if (length == incomplete) {
            carry_.assign(text.substr(at));
            text = text.substr(0, at);
            break;
        }
        if (length == 0) {
            ++at;
            continue;
        }
        add_to_line(text.substr(start, at - start));
        end_line();
        at += length;
        start = at;
    }
    if (start < text.size())
        add_to_line(text.substr(start));
}

void AdminOutputReader::add_to_line(std::string_view text)
{
    line_open_ = true;
    const std::size_t room = input_limits::max_admin_output_bytes - line_.size();
    line_.append(text.substr(0, std::min(room, text.size())));
}

void AdminOutputReader::end_line()
{
    if (!detail_line_ && line_.find("DETAIL:") != std::string::npos)
        detail_line_ = line_;
    if (!blank(line_)) {
        std::string shown(utf8_prefix(line_, input_limits::admin_output_tail_bytes));
        tail_bytes_ += shown.size();
        tail_.push_back(std::move(shown));
        while (tail_.size() > input_limits::admin_output_tail_lines ||
               (tail_.size() > 1 && tail_bytes_ > input_limits::admin_output_tail_bytes)) {
            tail_bytes_ -= tail_.front().size();
            tail_.pop_front();
        }
    }
    line_.clear();
    line_open_ = false;
}

std::vector<std::string> AdminOutputReader::last_lines() const
{
    return {tail_.begin(), tail_.end()};
}

} // namespace zenthora_admin
