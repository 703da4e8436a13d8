// Binary lists get the full structural check; text forms (XML, and the OpenStep and JSON forms
// that newer library versions read) only a nesting count, which is all they need: they cannot
// share objects, and their size already bounds how many values they hold.
#include "common/property_list_check.h"

#include "common/binary_plist_check.h"
#include "common/input_limits.h"

#include <algorithm>

namespace {

std::string too_deep()
{
    return "is a property list nested more than " + std::to_string(input_limits::max_nesting_depth) +
           " levels deep";
}

// The deepest nesting of <array> and <dict> elements. Only an upper bound is needed: comments or
// processing instructions are counted like elements, which no real profile notices.
int xml_nesting(std::string_view text)
{
    int depth = 0;
    int deepest = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::string_view tag = text.substr(at + 1);
        const std::size_t end = tag.find('>');
        if (end == std::string_view::npos)
            break;
        const bool closing = tag.starts_with('/');
        const std::string_view name = tag.substr(closing ? 1 : 0);
        if (!name.starts_with("array") && !name.starts_with("dict"))
            continue;
        if (closing)
            depth = std::max(0, depth - 1);
        else if (tag[end - 1] != '/')
            deepest = std::max(deepest, ++depth);
    }
    return deepest;
}

// The deepest nesting of brackets outside quoted text, for the OpenStep and JSON forms.
int bracket_nesting(std::string_view text)
{
    int depth = 0;
    int deepest = 0;
    char quote = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (quote) {
            if (c == '\\')
                ++at;
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(' || c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ')' || c == '}' || c == ']') {
            depth = std::max(0, depth - 1);
        }
    }
    return deepest;
}

// A NUL in a text: raw (which XML does not allow either) or as a character reference. The
// property-list library keeps a text's length apart from its C string, so such a text makes it
// read past the end of its copy. NULs after the end are padding some editors add; the library
// never reads them as text.
bool holds_nul(std::string_view text)
{
    const std::size_t end = text.find_last_not_of('\0');
    if (end != std::string_view::npos && text.substr(0, end).find('\0') != std::string_view::npos)
        return true;
    for (std::size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
        std::size_t digit = at + 2;
        if (digit < text.size() && (text[digit] == 'x' || text[digit] == 'X'))
            ++digit;
        const std::size_t end = text.find_first_not_of('0', digit);
        if (end != std::string_view::npos && end > digit && text[end] == ';')
            return true;
    }
    return false;
}

bool looks_like_xml(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    return first != std::string_view::npos && text[first] == '<';
}

} // namespace

std::optional<std::string> property_list_problem(std::string_view bytes)
{
    if (bytes.size() > input_limits::max_pack_file_bytes)
        return std::string("is larger than ") + input_limits::max_pack_file_text + ", far more than a property list needs";
    if (is_binary_plist(bytes))
        return binary_plist_problem(bytes);
    if (holds_nul(bytes))
        return "holds a NUL character, which no property-list text may hold";
    const int nesting = looks_like_xml(bytes) ? xml_nesting(bytes) : bracket_nesting(bytes);
    if (nesting > input_limits::max_nesting_depth)
        return too_deep();
    return std::nullopt;
}
