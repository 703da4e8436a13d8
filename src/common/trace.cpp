#include "common/trace.h"

#include <iostream>
#include <mutex>

namespace {

// The worker thread and the GUI thread both trace; keep their lines whole.
std::mutex trace_mutex;

} // namespace

void trace(std::string_view line)
{
    const std::lock_guard lock(trace_mutex);
    std::cout << line << '\n';
}

void flush_traces()
{
    const std::lock_guard lock(trace_mutex);
    std::cout.flush();
}
