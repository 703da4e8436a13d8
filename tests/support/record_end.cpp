/*
 * Hands a fresh run record to the callback and returns its ending.
 */
#include "support/record_end.h"

#include "engine/record/run_record.h"

namespace test_support {

Json record_end(const std::function<void(engine::RunRecord&)>& end)
{
    engine::RunRecord record;
    end(record);
    return record.ending();
}

} // namespace test_support
