// Where a run is while it goes, told to whoever shows it (the window's status line): the step,
// the collection with its number, what is being sent and since when, and at the end how the
// run ended. The console has no such view: its log says the same line by line.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

struct RunPosition {
    std::string step;           // "Smart groups"; empty before the run has one
    std::string collection;     // empty: no collection at this point
    std::size_t number = 0;     // the collection's place in the run, from 1
    std::size_t count = 0;      // the collections of the run
    std::string sending;        // what is being sent or waited on; empty: nothing yet
    std::chrono::steady_clock::time_point since{}; // when the run came to this point
};

class RunProgress {
public:
    virtual ~RunProgress() = default;
    // The run has moved on. Told on the run's thread.
    virtual void moved(const RunPosition& position) = 0;
    // The run has ended; summary says how (see end_summary in record/run_summary.h). Told on
    // the run's thread.
    virtual void ended(const std::string& summary) = 0;
};

// A point held this long is a long wait, and the position says for how long.
inline constexpr std::chrono::seconds long_wait{5};

// The position in words: "Smart groups, collection 3 of 7 (Wifi): creating the
// smart group from Low Battery.json, waiting 12 s". now: the time it is shown.
std::string position_text(const RunPosition& position, std::chrono::steady_clock::time_point now);

// The run's position, kept as the run moves and told to a RunProgress when there is one.
class ProgressReport {
public:
    explicit ProgressReport(RunProgress* progress = nullptr) : progress_(progress) {}

    // A step of the run, over the collections or not: what it is told of them comes after.
    void step(std::string_view step);
    // Told only when the collection changes: a pass asks for its folder many times.
    void collection(std::size_t index, std::size_t count, const std::string& name);
    void sending(std::string what);
    void ended(const std::string& summary);

private:
    void tell();

    RunProgress* progress_;
    RunPosition position_;
};

} // namespace engine
