// Which waited child runs now, and who is told of it; the ending of children is per system.
#include "platform/child_guard.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace platform {

namespace {

std::atomic<long long> running_child{0};

std::mutex& watcher_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::function<void(long long)>& watcher()
{
    static std::function<void(long long)> told;
    return told;
}

} // namespace

void set_child_watcher(std::function<void(long long child)> told)
{
    const std::lock_guard<std::mutex> held(watcher_mutex());
    watcher() = std::move(told);
}

void note_waited_child(long long child)
{
    running_child.store(child);
    const std::lock_guard<std::mutex> held(watcher_mutex());
    if (watcher())
        watcher()(child);
}

long long waited_child()
{
    return running_child.load();
}

} // namespace platform
