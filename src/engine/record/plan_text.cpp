/*
 * Turns values of a run record into the text a plan shows, differing only in whether text gets
 * double quotes, and fetches entries by kind.
 */
#include "engine/record/plan_text.h"

#include "engine/base/text_forms.h"

namespace engine {

const Json& plan_entries(const Json& collection, Created kind)
{
    return member(collection, created_key(kind));
}

std::string plan_shown(const Json& value)
{
    if (value.is_string())
        return "\"" + value.get<std::string>() + "\"";
    return log_value_text(value);
}

std::string plan_text(const Json& value)
{
    return value.is_string() ? value.get<std::string>() : log_value_text(value);
}

} // namespace engine
