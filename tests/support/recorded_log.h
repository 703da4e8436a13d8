// A log sink that keeps the lines a run writes, for tests to compare.
#pragma once

#include "engine/base/log_sink.h"

#include <functional>
#include <string>
#include <vector>

namespace test_support {

class RecordedLog : public LogSink {
public:
    void append_line(const std::string& text) override
    {
        lines.push_back(text);
        if (on_line)
            on_line(text);
    }
    std::vector<std::string> lines;
    // Sees each line as it is written: for a test that keeps one timeline of all a run does.
    std::function<void(const std::string&)> on_line;
};

} // namespace test_support
