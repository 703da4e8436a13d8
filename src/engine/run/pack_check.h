// The pack check: a collection pack read as a run on macOS and a run on Windows would read it,
// offline, and every way in which such a run would refuse it or not do what its author meant,
// as findings of the rules in pack_check_rules.h.
#pragma once

#include "engine/run/pack_check_rules.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct Finding {
    Rule rule;
    std::optional<std::string> member; // the path inside the pack; none: the pack as a whole
    std::string message;               // what a run would do, and how to put it right

    bool operator==(const Finding&) const = default;
};

struct PackCheck {
    std::string pack;                      // the pack's file name
    std::optional<std::string> collection; // as the first member names it; none when it names none
    std::vector<Finding> findings;
};

// The hosts whose rules a check applies, in the order their findings are given.
inline constexpr std::string_view checked_hosts[] = {"macos", "windows"};

// Checks the pack, extracting it once for each host under scratch (a folder of the caller's,
// left with what was extracted).
PackCheck check_pack(const std::filesystem::path& pack, const std::filesystem::path& scratch);

// The same in a temporary folder of the system's, removed after: nothing of the base folder is
// read or written.
PackCheck check_pack(const std::filesystem::path& pack);

} // namespace engine
