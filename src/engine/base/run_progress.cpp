#include "engine/base/run_progress.h"

#include <utility>

namespace engine {

std::string position_text(const RunPosition& position, std::chrono::steady_clock::time_point now)
{
    std::string text = position.step;
    if (!position.collection.empty())
        text += ", collection " + std::to_string(position.number) + " of " + std::to_string(position.count) + " (" +
                position.collection + ")";
    if (!position.sending.empty())
        text += ": " + position.sending;
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - position.since);
    if (waited >= long_wait)
        text += ", waiting " + std::to_string(waited.count()) + " s";
    return text;
}

void ProgressReport::step(std::string_view step)
{
    position_ = RunPosition{};
    position_.step = std::string(step);
    tell();
}

void ProgressReport::collection(std::size_t index, std::size_t count, const std::string& name)
{
    if (!position_.collection.empty() && position_.number == index + 1)
        return;
    position_.collection = name;
    position_.number = index + 1;
    position_.count = count;
    position_.sending.clear();
    tell();
}

void ProgressReport::sending(std::string what)
{
    position_.sending = std::move(what);
    tell();
}

void ProgressReport::ended(const std::string& summary)
{
    if (progress_)
        progress_->ended(summary);
}

void ProgressReport::tell()
{
    position_.since = std::chrono::steady_clock::now();
    if (progress_)
        progress_->moved(position_);
}

} // namespace engine
