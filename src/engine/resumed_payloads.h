// What became of the fileset and profile uploads of a stopped run that were sent without an
// answer, found in the server's payload list; and that list as the stopped run chose its names
// from.
#pragma once

#include "common/json.h"
#include "engine/resumed_run.h"

#include <cstddef>
#include <string>

namespace main_app {

// The payload list without the payloads the stopped run created: the list it chose its names
// from, so that this run chooses the same ones.
Json payload_list_before(const ResumedRun& resumed, const Json& payload_list);
// A profile sent without an answer is looked for in the payload list by its PayloadUUID, or by
// its file name when the list shows no UUIDs; entry is the stopped run's entry for the file,
// with the server's "id" added when it is there.
Earlier earlier_profile(const ResumedRun& resumed, std::size_t collection, const std::string& file, Json& entry);
// A fileset sent without an answer is looked for among the payloads of its fileset group that
// the record does not know yet.
Earlier earlier_fileset(const ResumedRun& resumed, std::size_t collection, const std::string& file, Json& entry);

} // namespace main_app
