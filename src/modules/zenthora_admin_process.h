// Starting programs with an argument list, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace zenthora_admin {

struct ProcessResult;
struct WhileWaiting;
enum class AdminOutput;

// Runs argv and waits for it with no time limit, reading its output as it comes and keeping
// only a bounded part of it, and telling while_waiting of every interval that passes meanwhile.
ProcessResult run_process_and_wait(const std::vector<std::string>& argv, AdminOutput output,
                                   const WhileWaiting& while_waiting);

// Starts argv and returns at once; its standard output is discarded and no child is left to reap.
bool start_process_detached(const std::vector<std::string>& argv);

} // namespace zenthora_admin
