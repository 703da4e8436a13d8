// Developer traces: one line each on standard output, never shown in the window. Lines are not
// flushed one by one (a run writes thousands); flush_traces() writes them out, and the program
// calls it before every wait on something outside it (a request, the Admin tool, a back-off),
// so that a program ended during a wait has shown every line up to it.
#pragma once

#include <string>
#include <string_view>

// Control characters in the line are written as visible escapes (common/visible_text.h).
void trace(std::string_view line);

// A line made visible once, for a trace repeated whole: the custom-field list, hundreds of
// kilobytes with thousands of packs, is traced before every one of its saves, and escaping it
// anew for each grew with the square of the packs.
class ShownLine {
public:
    explicit ShownLine(std::string_view line);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

void trace(const ShownLine& line);

// Writes out what standard output holds: the traces, and the console's log lines.
void flush_traces();
