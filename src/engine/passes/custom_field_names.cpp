#include "engine/passes/custom_field_names.h"

#include "common/replace_all.h"
#include "common/trace.h"

namespace engine {

bool name_check(const Json& list, const std::string& value, const std::string& key)
{
    trace("Check name conflict: \"" + value + "\"");
    if (!list.is_array())
        return false;
    for (const auto& object : list) {
        if (!object.is_object())
            continue;
        const auto member = object.find(key);
        if (member != object.end() && member->is_string() && member->get_ref<const std::string&>() == value)
            return true;
    }
    return false;
}

TakenNames::TakenNames(const Json& list, const std::string& key)
{
    if (!list.is_array())
        return;
    for (const auto& object : list) {
        if (!object.is_object())
            continue;
        const auto member = object.find(key);
        if (member != object.end() && member->is_string())
            names_.insert(member->get_ref<const std::string&>());
    }
}

bool TakenNames::check(const std::string& value) const
{
    trace("Check name conflict: \"" + value + "\"");
    return names_.count(value) > 0;
}

void TakenNames::add(const std::string& value)
{
    names_.insert(value);
}

std::pair<std::string, std::string> free_custom_field_name(const Json& list, const std::string& name,
                                                           const std::string& display_name)
{
    // A server that holds name_1 to name_N already would otherwise cost N passes over its list.
    return free_custom_field_name(TakenNames(list, "field_name"), name, display_name);
}

std::pair<std::string, std::string> free_custom_field_name(const TakenNames& taken, const std::string& name,
                                                           const std::string& display_name,
                                                           const std::unordered_set<std::string>& kept_names)
{
    std::string candidate = name;
    std::string candidate_display_name = display_name;
    // Only internal names must be unique on the server; display names are never compared.
    for (int counter = 1; taken.check(candidate) || kept_names.count(candidate); ++counter) {
        candidate = name + "_" + std::to_string(counter);
        candidate_display_name = display_name + " " + std::to_string(counter);
    }
    return {candidate, candidate_display_name};
}

std::string rewrite_smart_group_text(std::string text, const std::vector<std::string>& old_names,
                                     const std::vector<std::string>& new_names)
{
    for (std::size_t pair = 0; pair < old_names.size() && pair < new_names.size(); ++pair) {
        const std::string& old_name = old_names[pair];
        const std::string& new_name = new_names[pair];
        trace("Replace Smart Group references of Custom Field internal name \"" + old_name + "\" with \"" +
              new_name + "\"");
        // A reference is a whole JSON string; the same letters inside a longer string are not one.
        if (!old_name.empty() && !new_name.empty())
            text = replace_all(text, "\"" + old_name + "\"", "\"" + new_name + "\"");
    }
    return text;
}

} // namespace engine
