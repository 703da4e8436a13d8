// The Admin command line stand-in's work, apart from how it reaches the simulator and how it
// gets its arguments (main_posix.cpp, main_windows.cpp):
//
//   -H HOST -u USER -p PASSWORD                                          credential check
//   Admin -H HOST -u USER -p PASSWORD --importFileset PATH --filesetgroup GROUP   fileset import
//   Admin -H HOST -u USER -p PASSWORD --updateModel                      model update
//
// Exit status: 0 done, 1 refused or failed, 2 bad arguments, 3 simulator not reachable. A fault
// script may replace an answer by {"output", "exit_status"}, which is printed as it is.
#pragma once

#include "common/json.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace admin_tool {

struct Answer {
    int status = 0;
    Json body;
};

// Posts a JSON body to the simulator's /_sim/admin/ACTION; throws std::runtime_error when the
// simulator cannot be reached.
using SimulatorPost = std::function<Answer(const std::string& action, const Json& body)>;

// Runs the command the arguments (UTF-8, without the program name) name; writes what the Admin
// tool would print to `out` and `err`.
int run(const std::vector<std::string>& arguments, const SimulatorPost& post, std::ostream& out, std::ostream& err);

} // namespace admin_tool
