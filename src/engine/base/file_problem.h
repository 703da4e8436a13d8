// A problem the preflight finds in a file of a pack, before anything is sent: what each pass
// reports of its own files, and what the run record keeps of a run that stopped there.
#pragma once

#include <string>

namespace engine {

struct FileProblem {
    std::string file;    // the entry's name inside the collection folder
    std::string problem; // a sentence: "is not valid JSON (line 3, column 7)"
};

struct PackProblem {
    std::string pack;   // empty for a file of the program itself (the deployment template)
    FileProblem detail; // file empty: the problem is the pack's own (not a readable archive)
};

} // namespace engine
