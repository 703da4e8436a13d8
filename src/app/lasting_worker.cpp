/*
 * Passes one job at a time to a detached thread through a slot guarded by a mutex: start() fills
 * the slot and sets busy, serve() empties it, runs the job and clears busy, and wait() sleeps
 * until then.
 */
#include "app/lasting_worker.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

// The state outlives the LastingWorker: the detached thread holds it too, and waits on it until
// the process ends.
struct LastingWorker::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> job;
    bool busy = false;
};

LastingWorker::~LastingWorker()
{
    wait();
}

bool LastingWorker::start(std::function<void()> job)
{
    if (!shared_) {
        shared_ = std::make_shared<Shared>();
        std::thread([shared = shared_] { serve(shared); }).detach();
    }
    {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->busy)
            return false;
        shared_->job = std::move(job);
        // Set here rather than by the thread, so that a wait() right after start() cannot return
        // before the job has begun.
        shared_->busy = true;
    }
    shared_->changed.notify_all();
    return true;
}

void LastingWorker::wait()
{
    if (!shared_)
        return;
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [this] { return !shared_->busy; });
}

void LastingWorker::serve(const std::shared_ptr<Shared>& shared)
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(shared->mutex);
            shared->changed.wait(lock, [&] { return static_cast<bool>(shared->job); });
            job = std::exchange(shared->job, nullptr);
        }
        job();
        // Destroys what the job captured before busy is cleared, so none of it is left when wait()
        // returns.
        job = nullptr;
        {
            const std::lock_guard lock(shared->mutex);
            shared->busy = false;
        }
        shared->changed.notify_all();
    }
}
