#include "common/json.h"

#include "common/input_limits.h"

bool refuse_deep_nesting(int depth, Json::parse_event_t event, Json&)
{
    // depth counts the containers around the one that starts.
    const bool starts_container =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (starts_container && depth >= input_limits::max_nesting_depth)
        throw JsonTooDeep{};
    return true;
}

Json parse_json_or_discarded(std::string_view text)
{
    try {
        return Json::parse(text, refuse_deep_nesting, false);
    } catch (const JsonTooDeep&) {
        return Json(Json::value_t::discarded);
    }
}
