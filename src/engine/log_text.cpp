#include "engine/run_driver.h"

#include <iostream>

namespace main_app {

void log_text(LogSink* log_view, const std::string& text)
{
    if (log_view)
        log_view->append_line(text);
    else
        std::cout << text << '\n' << std::flush;
}

} // namespace main_app
