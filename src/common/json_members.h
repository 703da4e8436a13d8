// Reading members of JSON read back from files or servers, where any member may be missing or
// of another type: a missing or mistyped member reads as null, empty text or false.
#pragma once

#include "common/json.h"

#include <string>
#include <string_view>

inline const Json& json_null()
{
    static const Json none;
    return none;
}

inline const Json& member(const Json& object, std::string_view key)
{
    if (!object.is_object())
        return json_null();
    const auto found = object.find(key);
    return found == object.end() ? json_null() : *found;
}

inline std::string text_member(const Json& object, std::string_view key)
{
    const Json& value = member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

inline bool is_true(const Json& object, std::string_view key)
{
    const Json& value = member(object, key);
    return value.is_boolean() && value.get<bool>();
}
