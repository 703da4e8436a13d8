// How a plan shows the objects in a run record: a collection's entries of a kind, their members,
// and the names and values in them.
#pragma once

#include "common/json.h"
#include "common/json_members.h"
#include "engine/record/record_kinds.h"

#include <string>
#include <string_view>

namespace engine {

// The collection's entries of the kind: a list, or one object; null when it has none.
const Json& plan_entries(const Json& collection, Created kind);
// A name or identifier as the plan shows it: text in double quotes, "None" for a missing one.
std::string plan_shown(const Json& value);
// Text as it is, anything else as the log shows it.
std::string plan_text(const Json& value);

} // namespace engine
