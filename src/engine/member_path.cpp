/*
 * Turns the name of an archive member into the folder steps below a destination. On Windows a
 * drive or network prefix is cut off first, then the rest is split at separators, and steps that
 * are empty or point elsewhere are dropped. The host is passed in as text, so the result does not
 * depend on the machine running the code.
 */
#include "engine/member_path.h"

#include <algorithm>

namespace main_app {

namespace {

bool is_separator(char c, bool windows)
{
    return c == '/' || (windows && c == '\\');
}

bool is_ascii_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "C:" at the start, or "\\server\share" (either slash): Windows would resolve the rest of the
// name against another drive or another machine.
std::string_view without_windows_prefix(std::string_view name)
{
    if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':')
        return name.substr(2);
    const bool network = name.size() > 2 && is_separator(name[0], true) && is_separator(name[1], true)
                         && !is_separator(name[2], true);
    if (!network)
        return name;
    // Passes over the server and then the share, stopping at the separator after it:
    // "\\srv\share\a.txt" leaves "\a.txt", whose empty first step is dropped later.
    std::size_t position = 2;
    for (int step = 0; step < 2 && position < name.size(); ++step) {
        while (position < name.size() && !is_separator(name[position], true))
            ++position;
        if (step == 0 && position < name.size())
            ++position;
    }
    return name.substr(position);
}

void replace_reserved_characters(std::string& step)
{
    constexpr std::string_view reserved = ":<>|\"?*";
    std::replace_if(step.begin(), step.end(), [&](char c) { return reserved.find(c) != std::string_view::npos; }, '_');
}

} // namespace

// On Windows "C:\a\b?.txt" gives "a" and "b_.txt"; elsewhere the whole name is one step.
std::vector<std::string> member_path_steps(std::string_view member_name, std::string_view os_type)
{
    const bool windows = os_type == "windows";
    std::string_view rest = windows ? without_windows_prefix(member_name) : member_name;

    std::vector<std::string> steps;
    while (!rest.empty()) {
        const auto end = std::find_if(rest.begin(), rest.end(), [&](char c) { return is_separator(c, windows); });
        std::string step(rest.begin(), end);
        rest.remove_prefix(static_cast<std::size_t>(end - rest.begin()));
        // The last step has no separator behind it, and removing a character from an empty view is
        // undefined.
        if (!rest.empty())
            rest.remove_prefix(1);
        // A ".." is dropped, not resolved: "a/../b" gives "a" and "b".
        if (step.empty() || step == "." || step == "..")
            continue;
        if (windows)
            replace_reserved_characters(step);
        steps.push_back(std::move(step));
    }
    return steps;
}

bool member_is_folder(std::string_view member_name, std::string_view os_type)
{
    return !member_name.empty() && is_separator(member_name.back(), os_type == "windows");
}

} // namespace main_app
