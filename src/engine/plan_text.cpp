/*
 * Reads members of a plan's record, giving a shared null for what is missing, and words their
 * values with or without quotes.
 */
#include "engine/plan_text.h"

#include "engine/text_forms.h"

namespace main_app {

const Json& plan_member(const Json& entry, std::string_view key)
{
    // Static, so that the returned reference stays valid; results found in an entry live only as
    // long as that entry.
    static const Json none;
    if (!entry.is_object())
        return none;
    const auto found = entry.find(std::string(key));
    return found == entry.end() ? none : *found;
}

const Json& plan_entries(const Json& collection, Created kind)
{
    return plan_member(collection, created_key(kind));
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

} // namespace main_app
