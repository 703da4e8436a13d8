#include "engine/packs/member_path.h"

#include "common/ascii_case.h"

#include <QString>

#include <algorithm>

namespace engine {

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

// Windows drops trailing dots and blanks when it opens a name, so "x." and "x " are "x".
void remove_trailing_dots_and_blanks(std::string& step)
{
    const std::size_t kept = step.find_last_not_of(". ");
    step.erase(kept == std::string::npos ? 0 : kept + 1);
}

// Names Windows opens as devices whatever extension follows ("nul.txt" is the null device too,
// and so is "nul .txt"). The digits include the superscripts one, two and three, which Windows
// also reads as port numbers.
bool is_device_name(std::string_view step)
{
    std::string_view base = step.substr(0, step.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (equal_ignoring_ascii_case(base, device))
            return true;
    if (base.size() < 4 || !(equal_ignoring_ascii_case(base.substr(0, 3), "COM") ||
                             equal_ignoring_ascii_case(base.substr(0, 3), "LPT")))
        return false;
    const std::string_view number = base.substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

// What Windows would make of the step, turned into a plain file name that stands for itself.
void make_windows_step(std::string& step)
{
    replace_reserved_characters(step);
    remove_trailing_dots_and_blanks(step);
    if (is_device_name(step))
        step.insert(0, "_");
}

} // namespace

std::vector<std::string> member_path_steps(std::string_view member_name, std::string_view os_type)
{
    const bool windows = os_type == "windows";
    std::string_view rest = windows ? without_windows_prefix(member_name) : member_name;

    std::vector<std::string> steps;
    while (!rest.empty()) {
        const auto end = std::find_if(rest.begin(), rest.end(), [&](char c) { return is_separator(c, windows); });
        std::string step(rest.begin(), end);
        rest.remove_prefix(static_cast<std::size_t>(end - rest.begin()));
        if (!rest.empty())
            rest.remove_prefix(1);
        if (step == "." || step == "..")
            continue;
        if (windows)
            make_windows_step(step);
        if (!step.empty())
            steps.push_back(std::move(step));
    }
    return steps;
}

std::string member_file_key(const std::vector<std::string>& steps, std::string_view os_type)
{
    std::string key;
    for (const auto& step : steps)
        key += (key.empty() ? "" : "/") + step;
    if (os_type != "windows")
        return key;
    return QString::fromStdString(key).toCaseFolded().toStdString();
}

bool member_is_folder(std::string_view member_name, std::string_view os_type)
{
    return !member_name.empty() && is_separator(member_name.back(), os_type == "windows");
}

} // namespace engine
