#include "engine/text_forms.h"

namespace main_app {

std::string id_list_text(const Json& ids)
{
    std::string text = "[";
    for (const auto& id : ids) {
        // A length above 1 means something follows the opening bracket, so a separator is due.
        if (text.size() > 1)
            text += ", ";
        text += id.is_string() ? "'" + id.get<std::string>() + "'" : id.dump();
    }
    return text + "]";
}

std::string log_value_text(const Json& value)
{
    if (value.is_null())
        return "None";
    // dump() would put a string in quotes and escape it; the log gets the bare text.
    return value.is_string() ? value.get<std::string>() : value.dump();
}

} // namespace main_app
