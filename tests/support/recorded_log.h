// A log sink that keeps the lines a run writes, for tests to compare.
#pragma once

#include "engine/log_sink.h"

#include <string>
#include <vector>

namespace test_support {

class RecordedLog : public LogSink {
public:
    void append_line(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

} // namespace test_support
