// What became of the fileset and profile uploads of a stopped run that were sent without an
// answer, found in the server's payload list; and that list as the stopped run chose its names
// from.
#pragma once

#include "common/json.h"
#include "engine/record/resumed_run.h"

#include <cstddef>
#include <string>

namespace engine {

// The payload list without the payloads the stopped run created: the list it chose its names
// from, so that this run chooses the same ones.
Json payload_list_before(const ResumedRun& resumed, const Json& payload_list);
// The server's payload list tells a payload only by its name, id and parent_id, so that is all
// these go by.
// A profile sent without an answer is the one payload named like its file that was not among
// those so named when it was sent and that no other upload of the stopped run got; entry is the
// stopped run's entry for the file, with the server's "id" added when it is found. Without
// exactly one such payload it is unknown: the server may name a profile otherwise.
Earlier earlier_profile(const ResumedRun& resumed, std::size_t collection, const std::string& file, Json& entry);
// A fileset sent without an answer is the one payload of its fileset group (the one payload of
// the group's name) that the record does not know yet. Without the group it was not imported.
Earlier earlier_fileset(const ResumedRun& resumed, std::size_t collection, const std::string& file, Json& entry);

} // namespace engine
