// A user-facing line of a run: into the log view, or onto standard output when there is none.
#pragma once

#include "engine/base/log_sink.h"

#include <string>

namespace engine {

// The text is one line, possibly with line breaks at its start (an empty line before it for
// each) and one at its end; every other control character in it, which only text from outside
// can have put there, is written as a visible escape (common/visible_text.h).
void log_text(LogSink* log_view, const std::string& text);

} // namespace engine
