// Masks for comparing a run's outputs with expected files: the temporary folders, the run's
// time-stamped log name, the profile UUIDs that the run makes afresh, and the identifiers the
// simulator hands out. Identifiers are recognised by value, so the simulator is seeded to number
// every table from a range of its own (id_ranges_seed) that no other number of a run comes near;
// each identifier becomes a label naming its table and its rank, "<payload 3>", the same in
// every file of one run.
#pragma once

#include "common/json.h"

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// The seed's "next_ids": payloads from 90001, smart groups 80001, deployments 70001, query
// groups 60001, queries 50001.
Json id_ranges_seed();

class Masks {
public:
    // `folder` is shown as `label` wherever it appears; the longest folder is replaced first.
    void add_folder(const std::filesystem::path& folder, const std::string& label);
    // Learns the identifiers of the simulator's final state (see id_ranges_seed).
    void learn_identifiers(const Json& state);

    std::string text(const std::string& text);
    // Strings through text(); numbers that are identifiers become their labels.
    Json json(const Json& value);

private:
    std::string identifier_label(long long id) const;

    std::vector<std::pair<std::string, std::string>> folders_;
    std::map<std::string, std::string> uuids_;
    std::map<long long, std::string> identifiers_;
};

} // namespace e2e
