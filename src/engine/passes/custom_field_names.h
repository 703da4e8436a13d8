// Names on the server: whether a list already holds one, the free name for a custom field, and
// a smart group's text rewritten to the names chosen.
#pragma once

#include "common/json.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace engine {

bool name_check(const Json& list, const std::string& value, const std::string& key);

// The text values of key among the list's objects, gathered in one pass over a list that may
// hold hundreds of thousands of payloads; probing it costs nothing like a pass of its own.
class TakenNames {
public:
    TakenNames(const Json& list, const std::string& key);
    // The same trace and answer as name_check over the list.
    bool check(const std::string& value) const;
    // The same answer without the trace: a look that is no name check of its own.
    bool contains(const std::string& value) const { return names_.count(value) > 0; }
    // A name the list has gained since: a pass that adds to the list keeps one set for all its
    // files instead of gathering the list again for each.
    void add(const std::string& value);

private:
    std::unordered_set<std::string> names_;
};

// The free internal name and its display name for a field named name / display_name.
std::pair<std::string, std::string> free_custom_field_name(const Json& list, const std::string& name,
                                                           const std::string& display_name);
// kept_names: names the list does not hold yet but that fields to come keep as they are (a
// file's further fields), so a chosen name must not take them: the list would hold one twice.
std::pair<std::string, std::string> free_custom_field_name(const TakenNames& taken, const std::string& name,
                                                           const std::string& display_name,
                                                           const std::unordered_set<std::string>& kept_names = {});

// A smart group's text with each quoted old name replaced by the quoted new name, pair after
// pair on the running text; a pair with an empty name is skipped.
std::string rewrite_smart_group_text(std::string text, const std::vector<std::string>& old_names,
                                     const std::vector<std::string>& new_names);

} // namespace engine
