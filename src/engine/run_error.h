// The failure that ends a run: thrown by a pass, or by what a pass calls, and caught by the
// driver, which reports it and records where the run stopped.
#pragma once

#include <stdexcept>

namespace main_app {

// A failure that ends the run; what() is the sentence the log shows.
class RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace main_app
