#include "engine/passes/dashboard_repoint.h"

#include "common/trace.h"
#include "engine/base/whole_number.h"

#include <charconv>
#include <optional>
#include <system_error>

namespace engine {

namespace {

// The query a target names: a whole number, or decimal text. Anything else (an expression, an
// empty text, null, a real) names no query.
std::optional<long long> target_query_number(const Json& target)
{
    if (!target.is_string())
        return whole_number(target);
    const std::string& text = target.get_ref<const std::string&>();
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// Only a panel's first target is a query reference.
bool repoint_first_target(Json& panel, long long file_id, long long new_id)
{
    if (!panel.is_object())
        return false;
    const auto targets = panel.find("targets");
    if (targets == panel.end() || !targets->is_array() || targets->empty() || !targets->front().is_object())
        return false;
    Json& first = targets->front();
    const auto target = first.find("target");
    if (target == first.end() || target_query_number(*target) != file_id)
        return false;
    *target = std::to_string(new_id);
    return true;
}

} // namespace

void repoint_dashboard(Json& dashboard, long long file_id, long long new_id)
{
    if (!dashboard.is_object())
        return;
    const auto panels = dashboard.find("panels");
    if (panels == dashboard.end() || !panels->is_array())
        return;
    const std::string ids = std::to_string(file_id) + " with ID: " + std::to_string(new_id);
    for (Json& panel : *panels) {
        if (repoint_first_target(panel, file_id, new_id))
            trace("Replacing ID: " + ids);
        if (!panel.is_object())
            continue;
        // Rows hold their panels one level down; nothing deeper refers to a query.
        const auto sub_panels = panel.find("panels");
        if (sub_panels == panel.end() || !sub_panels->is_array())
            continue;
        for (Json& sub_panel : *sub_panels)
            if (repoint_first_target(sub_panel, file_id, new_id))
                trace("Swap ID: " + ids);
    }
}

} // namespace engine
