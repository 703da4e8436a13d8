// The simulator's objects in a form two runs can be compared by: what was created, not the
// identifiers it got.
#pragma once

#include "common/json.h"

namespace e2e {

// The server's objects with every identifier replaced by the name of what it points at, and
// the profile UUIDs (new on every upload) left out: equal for two runs that created the same.
// Members: "custom_fields" (as the server holds them) and the tables "payloads",
// "smart_groups", "deployments", "query_groups", "queries", each a list of rows.
Json comparable_state(const Json& state);

} // namespace e2e
