#include "engine/base/log_text.h"

#include "common/visible_text.h"

#include <iostream>

namespace engine {

void log_text(LogSink* log_view, const std::string& text)
{
    const std::string line = visible_line(text);
    if (log_view)
        log_view->append_line(line);
    else
        std::cout << line << '\n'; // flushed with the traces, before the next wait
}

} // namespace engine
