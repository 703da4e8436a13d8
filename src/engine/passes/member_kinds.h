// engine/passes: the passes that send a collection's members to the server, one file pair each.
//
// The kinds of pack member a run handles, one row each, in the order the run goes through them:
// the pass that sends them (and plans them), the preflight checks of their files, the server
// list they need and the kinds of object they leave in the run's record. The driver, the preflight and the
// plan go by these rows; a new kind of member is a row here and a pass file of its own.
#pragma once

#include "common/json.h"
#include "engine/base/file_problem.h"
#include "engine/record/record_kinds.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class FolderListing;
struct RunState;

// A list of the server's, fetched before the passes, that a pass chooses its names from.
enum class ServerList {
    none,
    payloads,
    custom_fields,
};

struct MemberKind {
    // The pass, as the run names it in the line that reports a failure during it.
    std::string_view step{};
    // The pass as a view of the run's progress names it: "Smart groups".
    std::string_view shown{};
    // Traced as the pass starts; empty: nothing.
    std::string_view trace_line{};
    // Sends the collections' members of the kind in turn, taking over what a stopped run
    // created of them (see RunState::resumed) instead of creating it again. A plan goes through
    // the same pass (see RunState::planning).
    void (*run)(RunState& run) = nullptr;
    // Adds the lines that show the collection's entries of the kind's objects in the record (what
    // a plan would create, or what a resumed run took over); null: none.
    void (*plan_lines)(const Json& collection, std::vector<std::string>& lines) = nullptr;

    // The preflight's checks of one collection's files; null: none.
    std::vector<FileProblem> (*check_files)(const FolderListing& collection_files) = nullptr;
    // The files that make a collection need what follows; empty: nothing follows.
    std::string_view marker{};
    // What the marked files are called where a message speaks of them.
    std::string_view marked{};
    // The server list the marked files need.
    ServerList needs = ServerList::none;
    // A collection with marked files: the problems of its folder's name, said after those of
    // its files; null: none.
    std::vector<FileProblem> (*check_collection_name)(const std::string& collection) = nullptr;
    // Any collection with marked files: the problems of what the run reads once for all of them
    // (a template), said after those of every collection; null: none.
    std::vector<FileProblem> (*check_once)() = nullptr;

    // The kinds of object the pass leaves in the record.
    std::span<const Created> records{};
};

// Every kind, in the order the run goes through them.
std::span<const MemberKind> member_kinds();

} // namespace engine
