// The parts of the pack check, each a group of rules: those that look at the member names as the
// archive lists them, and those that look at one host's extraction.
#pragma once

#include "engine/run/pack_check.h"
#include "engine/packs/unzip.h"
#include "engine/base/workspace.h"

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A kind of entry in the collection folder, by the pattern the passes list it with.
struct EntryKind {
    std::string_view pattern;
    std::string_view name; // as a message names it: "a smart group"
    bool read_whole;       // read into memory by a run, within the pack-file limit
};

std::span<const EntryKind> entry_kinds();

// "a smart group (\"SG*.json\")" for each kind the entry's name matches on the host, joined
// with " and "; empty when it matches none.
std::string entry_kinds_text(std::string_view entry_name, std::string_view os_type);

// Host-independent: the first member, the top-level folders, the names that a host changes or
// takes for another kind. collection: the stored name's collection folder.
std::vector<Finding> member_name_findings(const std::vector<PackMember>& members, const std::string& collection);

// One host's extraction of the collection folder: the warnings about its content.
std::vector<Finding> content_findings(const FolderListing& files, const std::string& collection);

// "macOS", "Windows".
std::string_view host_label(std::string_view os_type);

// A text from the pack inside a message, in double quotes.
std::string in_quotes(std::string_view text);

} // namespace engine
