#include "engine/recording_sink.h"

#include "engine/run_driver.h"

namespace main_app {

void RecordingSink::append_line(const std::string& text)
{
    lines_.push_back(text);
    log_text(inner_, text);
}

std::string RecordingSink::text() const
{
    std::string text;
    for (const std::string& line : lines_)
        text += line + '\n';
    return text;
}

} // namespace main_app
