#include "engine/log_text.h"

#include <iostream>

namespace main_app {

void log_text(LogSink* log_view, const std::string& text)
{
    if (log_view)
        log_view->append_line(text);
    else
        std::cout << text << '\n'; // flushed with the traces, before the next wait
}

} // namespace main_app
