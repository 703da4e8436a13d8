// The smart-group rewrite on any text and names: the first line holds the old names, the second
// the new ones (separated by tabs), the rest is the smart group's text.
#include "engine/passes/custom_field_names.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string_view take_line(std::string_view& rest)
{
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
}

std::vector<std::string> split_at_tabs(std::string_view line)
{
    std::vector<std::string> parts;
    for (;;) {
        const std::size_t tab = line.find('\t');
        parts.emplace_back(line.substr(0, tab));
        if (tab == std::string_view::npos)
            return parts;
        line.remove_prefix(tab + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const auto old_names = split_at_tabs(take_line(rest));
    const auto new_names = split_at_tabs(take_line(rest));
    const std::string text(rest);
    const std::string rewritten = engine::rewrite_smart_group_text(text, old_names, new_names);
    // A pair of equal names, or no pairs at all, changes nothing.
    if (old_names == new_names && rewritten != text)
        std::abort();
    return 0;
}
