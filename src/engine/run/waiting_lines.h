// While it lives, a long wait on the server or on the Admin tool is said in the run's log: a run
// that seems to hang is seen to wait, and for what.
#pragma once

#include "engine/base/log_sink.h"

namespace engine {

class WaitingLines {
public:
    // sink: the run's, which may be told from the thread that waits; nullptr is standard output.
    explicit WaitingLines(LogSink* sink);
    ~WaitingLines();
    WaitingLines(const WaitingLines&) = delete;
    WaitingLines& operator=(const WaitingLines&) = delete;
};

} // namespace engine
