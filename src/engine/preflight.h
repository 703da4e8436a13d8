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
    std::string pack;
    FileProblem detail;
};

struct RunState;

// Every problem of every collection of the run, by pack and file.
std::vector<PackProblem> preflight(const RunState& run);

} // namespace main_app
