/*
 * Builds the result by copying the text between matches and the replacement in turn, searching
 * from the end of the last match so inserted text is never searched.
 */
#include "common/replace_all.h"

std::string replace_all(std::string_view text, std::string_view from, std::string_view to)
{
    if (from.empty())
        return std::string(text);
    std::string result;
    std::size_t copied = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, copied)) {
        result.append(text.substr(copied, at - copied));
        result.append(to);
        copied = at + from.size();
    }
    result.append(text.substr(copied));
    return result;
}
