// Checks, before anything is sent, that every file the passes will read has what they read.
#pragma once

#include "engine/base/file_problem.h"

#include <string>
#include <vector>

namespace engine {

class FolderListing;
struct MemberKind;
struct RunState;

// A problem of one collection, with the kind of member whose checks found it.
struct CollectionProblem {
    const MemberKind* kind = nullptr;
    FileProblem detail; // file empty: the problem is the collection folder's name
};

// What each kind of member would trip over in one collection: its files, then the collection's
// name. The preflight asks this of every collection of a run; a pack check of every pack.
std::vector<CollectionProblem> collection_problems(const FolderListing& collection_files,
                                                   const std::string& collection);

// Every problem of every collection of the run, by pack and file: the packs that could not be
// extracted, then what each kind of member would trip over in each collection (its files, then
// the collection's name, such as a folder that the Admin tool would take for an option), then
// what a kind reads once for the whole run (the deployment template when a collection has
// filesets: only a fileset group gets a deployment).
std::vector<PackProblem> preflight(const RunState& run);

// The log lines that report the problems: a heading, one line per problem, and what to do.
std::vector<std::string> preflight_report(const std::vector<PackProblem>& problems);

} // namespace engine
