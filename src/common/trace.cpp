#include "common/trace.h"

#include <iostream>
#include <mutex>

void trace(std::string_view line)
{
    // The worker thread and the GUI thread both trace; keep their lines whole.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    std::cout << line << '\n' << std::flush;
}
