// What a step gives back when it can fail and the run goes on: its value, or why there is none
// in the words a person reads. The pack readers and the passes report their problems so; only a
// failure that ends the run is thrown (run_error.h).
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace engine {

// Why something could not be had. For a file, the words that follow its name ("is not valid
// JSON (line 3, column 7)"); the caller names the file, or the collection, in front of them.
struct Problem {
    enum class Kind {
        other,
        unreadable, // not there as what it should be, or not to be read (a file missing, a folder)
        over_limit, // there, but beyond what it may be (a file larger than a pack file may be)
    };
    explicit Problem(std::string text, Kind kind = Kind::other) : text(std::move(text)), kind(kind) {}

    std::string text;
    Kind kind;
};

template <typename T>
class Result {
public:
    Result(T value) : outcome_(std::move(value)) {}
    Result(Problem problem) : outcome_(std::move(problem)) {}

    bool ok() const { return std::holds_alternative<T>(outcome_); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<T>(outcome_); }
    T& value() & { return std::get<T>(outcome_); }
    T&& value() && { return std::get<T>(std::move(outcome_)); }

    const Problem& problem() const { return std::get<Problem>(outcome_); }

private:
    std::variant<T, Problem> outcome_;
};

} // namespace engine
