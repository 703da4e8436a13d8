// A log sink that keeps every line it passes on, so that the run's log file holds exactly what
// the user saw, in the window or on the console.
#pragma once

#include "engine/log_sink.h"

#include <string>
#include <vector>

namespace main_app {

class RecordingSink : public LogSink {
public:
    // inner: where the lines go on to; nullptr is standard output, as for log_text.
    explicit RecordingSink(LogSink* inner) : inner_(inner) {}

    void append_line(const std::string& text) override;

    // The lines as the user saw them, each followed by a line break.
    std::string text() const;

private:
    LogSink* inner_;
    std::vector<std::string> lines_;
};

} // namespace main_app
