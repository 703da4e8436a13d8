#include "engine/run/waiting_lines.h"

#include "common/trace.h"
#include "engine/base/log_text.h"
#include "modules/url_requests.h"
#include "modules/zenthora_admin.h"

#include <string>

namespace engine {

WaitingLines::WaitingLines(LogSink* sink)
{
    const auto say = [sink](const std::string& line) {
        log_text(sink, "    " + line);
        // Said in the middle of a wait, so shown now rather than after it.
        flush_traces();
    };
    url_requests::state().still_waiting = say;
    zenthora_admin::state().still_waiting = say;
}

WaitingLines::~WaitingLines()
{
    url_requests::state().still_waiting = nullptr;
    zenthora_admin::state().still_waiting = nullptr;
}

} // namespace engine
