// A dashboard re-pointed from the query numbers of its pack to the queries the server created.
#pragma once

#include "common/json.h"

namespace engine {

// Points every first target equal to file_id (panels and their direct sub-panels) at new_id.
void repoint_dashboard(Json& dashboard, long long file_id, long long new_id);

} // namespace engine
