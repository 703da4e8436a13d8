// The failure that ends a run: thrown by a pass, or by what a pass calls, and caught by the
// driver, which reports it and records where the run stopped.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace engine {

// How every failure met in a collection begins, in the log line and in the run's record:
// "Collection Wifi: ".
std::string collection_prefix(const std::string& collection);

// A failure that ends the run; what() is the sentence the log shows.
class RunError : public std::runtime_error {
public:
    // status: that of the answer the failed request ended on, when one came; the advice on how
    // to go on depends on it (a resume meets a 404 again).
    explicit RunError(const std::string& what, std::optional<long> status = std::nullopt)
        : std::runtime_error(what), status_(status)
    {
    }
    // The failure of a step in a collection, named after it.
    static RunError in_collection(const std::string& collection, const std::string& what,
                                  std::optional<long> status = std::nullopt);

    const std::optional<long>& status() const { return status_; }

private:
    std::optional<long> status_;
};

} // namespace engine
