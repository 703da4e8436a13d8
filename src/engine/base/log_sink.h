// Where the user-facing lines of a run go: the window's log view, or standard output.
#pragma once

#include <string>

class LogSink {
public:
    virtual ~LogSink() = default;
    // Appends the text and a line break at the end of the view and scrolls to the end.
    virtual void append_line(const std::string& text) = 0;
};
