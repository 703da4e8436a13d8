// A user-facing line of a run: into the log view, or onto standard output when there is none.
#pragma once

#include "engine/log_sink.h"

#include <string>

namespace main_app {

void log_text(LogSink* log_view, const std::string& text);

} // namespace main_app
