// Developer traces: one line each on standard output, never shown in the window. Lines are not
// flushed one by one (a run writes thousands); flush_traces() writes them out, and the program
// calls it before every wait on something outside it (a request, the Admin tool, a back-off),
// so that a program ended during a wait has shown every line up to it.
#pragma once

#include <string_view>

// Control characters in the line are written as visible escapes (common/visible_text.h).
void trace(std::string_view line);

// Writes out what standard output holds: the traces, and the console's log lines.
void flush_traces();
