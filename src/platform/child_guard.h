// The children a program waits on (the Admin tool's imports and account checks) must not go on
// after the program has ended: a fileset import left running would finish behind the user's
// back, and a resume started meanwhile would import the fileset again. On Windows they run in a
// job that the system ends with the program, however it ends; on macOS and the other POSIX systems
// each runs in a process group of its own, which the program ends before it exits on a signal or
// a confirmed close (kill -9 leaves it running: the run's lock names it, see engine/run/run_lock.h).
// A child started detached (the model update) is none of these and goes on by design.
#pragma once

#include <functional>

namespace platform {

// Told the identifier of each waited child as it starts, and 0 once it has ended, on the thread
// that waits for it. One watcher at a time; an empty one stops the telling.
void set_child_watcher(std::function<void(long long child)> watcher);

// Ends the waited child that is running now, with whatever it started, and returns once it is
// gone or after a short grace; safe to call from a signal handler.
void end_waited_children();

// For a console program: SIGTERM, SIGINT and SIGHUP (a console's close or Ctrl-C on Windows)
// first end the waited children, then the program as the signal would have.
void end_waited_children_on_termination_signals();

// For the process runners: the waited child that runs now (0: none).
void note_waited_child(long long child);
long long waited_child();

// For the Windows process runner (defined for Windows only): puts a child started suspended into
// the job that ends with the program; false when Windows refused (the child then runs outside it).
bool put_in_child_job(void* process);

} // namespace platform
