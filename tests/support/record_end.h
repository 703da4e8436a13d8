// A run record's "end" member made as the run makes it, for the tests of what reads it.
#pragma once

#include "common/json.h"

#include <functional>

namespace engine {
class RunRecord;
}

namespace test_support {

// The end a fresh record has after end, which calls one of its end_ functions (or none).
Json record_end(const std::function<void(engine::RunRecord&)>& end);

} // namespace test_support
