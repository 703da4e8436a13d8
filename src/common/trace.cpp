#include "common/trace.h"

#include "common/visible_text.h"

#include <iostream>
#include <mutex>

namespace {

// The worker thread and the GUI thread both trace; keep their lines whole.
std::mutex trace_mutex;

} // namespace

void trace(std::string_view line)
{
    // A trace is one line, whatever the answer or file it shows holds.
    const std::string shown = visible_text(line);
    const std::lock_guard lock(trace_mutex);
    std::cout << shown << '\n';
}

ShownLine::ShownLine(std::string_view line) : text_(visible_text(line)) {}

void trace(const ShownLine& line)
{
    const std::lock_guard lock(trace_mutex);
    std::cout << line.text() << '\n';
}

void flush_traces()
{
    const std::lock_guard lock(trace_mutex);
    std::cout.flush();
}
