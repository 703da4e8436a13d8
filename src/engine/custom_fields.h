// Custom fields under free names, smart groups rewritten to those names, and smart groups.
#pragma once

#include "common/json.h"
#include "engine/preflight.h"
#include "engine/workspace.h"

#include <filesystem>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace main_app {

struct RunState;

bool name_check(const Json& list, const std::string& value, const std::string& key);

// The text values of key among the list's objects, gathered in one pass over a list that may
// hold hundreds of thousands of payloads; probing it costs nothing like a pass of its own.
class TakenNames {
public:
    TakenNames(const Json& list, const std::string& key);
    // The same trace and answer as name_check over the list.
    bool check(const std::string& value) const;

private:
    std::unordered_set<std::string> names_;
};

// The free internal name and its display name for a field named name / display_name.
std::pair<std::string, std::string> free_custom_field_name(const Json& list, const std::string& name,
                                                           const std::string& display_name);

// A smart group's text with each quoted old name replaced by the quoted new name, pair after
// pair on the running text; a pair with an empty name is skipped.
std::string rewrite_smart_group_text(std::string text, const std::vector<std::string>& old_names,
                                     const std::vector<std::string>& new_names);

void custom_field_pass(RunState& run);
void smart_group_rewrite_pass(RunState& run);
void smart_group_creation_pass(RunState& run);
// What the smart-group rewrite and creation passes would send, into the run's record; nothing is
// sent or rewritten. The names chosen by the custom-field naming pass (which sends nothing itself)
// must already be in the record.
void plan_smart_groups(RunState& run);

std::vector<FileProblem> check_custom_field_files(const FolderListing& collection_files);

} // namespace main_app
