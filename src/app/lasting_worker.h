// One thread for every run the window starts, kept until the process ends.
//
// A thread that ends runs the thread-exit destructors of the libraries it used. Under the
// MinGW-w64 runtime of the Windows build, a thread started by the C++ library frees its
// thread-local storage before it runs the destructors registered for that storage, so the
// destructor of the regular-expression stack Qt keeps per thread (made by the first wildcard
// match of a run) reads freed memory: under Wine the window program ends in a page fault after
// every run, and on Windows it depends on what the heap left there. A thread that never ends
// never runs them.
#pragma once

#include <functional>
#include <memory>

class LastingWorker {
public:
    LastingWorker() = default;
    // Waits for a job in progress, then leaves the thread waiting for a job that never comes.
    ~LastingWorker();
    LastingWorker(const LastingWorker&) = delete;
    LastingWorker& operator=(const LastingWorker&) = delete;

    // Runs `job` on the worker's thread (started by the first job); false, and nothing run, while
    // another job has not finished.
    bool start(std::function<void()> job);
    // Returns when no job is running.
    void wait();

private:
    struct Shared;
    static void serve(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
};
