// One run at a time on a base folder, whichever program starts it and in whichever process: a
// second run would empty downloads and extracted under the first and create its objects twice.
// The lock is the system's lock on cache/run.lock, which the system lets go of when the holder
// ends however it ends; the file names the holder (its program, start and process) so that a
// refused run can say who has the folder, and while the Admin tool runs for it, the tool's process
// too: on a system that leaves the tool running after its program was killed, the next run does not
// import what the tool is still importing.
#pragma once

#include "engine/base/workspace.h"

#include "platform/lock_file.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace engine {

inline constexpr std::string_view window_program = "Zenthora Uploader";
inline constexpr std::string_view console_program = "main_app";

std::filesystem::path run_lock_file(const Workspace& folders);

class RunLock {
public:
    using Say = std::function<void(const std::string& line)>;

    // The base folder's lock for a run of program, or nothing when the run must not start. Every
    // line is said as it comes: a base folder whose run folders cannot be written (checked first,
    // before the lock file is made), saying where to put the program instead; a refusal, naming the run that holds the folder; a lock left by a
    // run that no longer runs, taken over; a wait of up to admin_wait for the Admin tool such a run
    // left running, and a refusal when it still runs after that.
    static std::unique_ptr<RunLock> take(const Workspace& folders, std::string_view program,
                                         std::chrono::milliseconds admin_wait, const Say& say);

    // Lets go of the folder, leaving the lock file empty: the next run finds nobody to name.
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

private:
    RunLock(std::unique_ptr<platform::LockFile> file, std::string program);
    void name_holder(long long admin_tool);

    std::mutex writing_;
    std::unique_ptr<platform::LockFile> file_;
    std::string program_;
    std::string started_;
};

} // namespace engine
