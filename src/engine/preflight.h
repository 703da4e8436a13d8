// Checks, before anything is sent, that every file the passes will read has what they read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace main_app {

struct FileProblem {
    std::string file;    // the entry's name inside the collection folder
    std::string problem; // a sentence: "is not valid JSON (line 3, column 7)"
};

struct PackProblem {
    std::string pack;   // empty for a file of the program itself (the deployment template)
    FileProblem detail; // file empty: the problem is the pack's own (not a readable archive)
};

struct RunState;

// Every problem of every collection of the run, by pack and file: the packs that could not be
// extracted, then what each pass would trip over in each collection (a collection folder that
// the Admin tool would take for an option included), then the deployment template when a
// collection has filesets (only a fileset group gets a deployment).
std::vector<PackProblem> preflight(const RunState& run);

// The log lines that report the problems: a heading, one line per problem, and what to do.
std::vector<std::string> preflight_report(const std::vector<PackProblem>& problems);

} // namespace main_app
