// The pack check's findings as a pack author reads them (one line each and the counts) and as
// a script reads them (one JSON object).
#pragma once

#include "common/json.h"
#include "engine/run/pack_check.h"

#include <string>
#include <vector>

namespace engine {

// "Pack.zip: Collection/SG_a.json: warning several-smart-groups: The collection ...", every
// text from the pack made visible; the member part left out for a finding about the whole pack.
std::string finding_line(const PackCheck& pack, const Finding& finding);

// "Checked 3 packs: 1 error, 2 warnings."; strict: warnings count as errors.
std::string counts_line(const std::vector<PackCheck>& packs, bool strict);

// {"packs": [{"pack": ..., "collection": ... or null, "findings": [{"severity": ..., "rule": ...,
// "member": ... or null, "message": ...}]}]}
Json pack_check_json(const std::vector<PackCheck>& packs);

// 1 when a finding is an error (or, strict, any finding at all), else 0.
int pack_check_status(const std::vector<PackCheck>& packs, bool strict);

} // namespace engine
