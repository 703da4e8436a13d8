#include "engine/run_progress.h"

#include "common/path_text.h"
#include "engine/created_objects.h"
#include "engine/run_ending.h"
#include "engine/run_summary.h"

#include <utility>

namespace main_app {

namespace {

std::string count_text(std::size_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Dashboards are files written here, not objects on the server.
std::string created_text(const RunRecord& record)
{
    const CreatedCounts counts = created_counts(record);
    std::size_t objects = 0;
    for (const RecordKind& row : record_kinds)
        if (row.summary.count != SummaryCount::none && row.kind != Created::dashboards)
            objects += counts[row.kind];
    std::string text = objects == 0 ? "nothing created" : object_count_text(objects) + " created";
    if (const std::size_t dashboards = counts[Created::dashboards]; dashboards > 0)
        text += ", " + count_text(dashboards, "dashboard", "dashboards") + " written";
    return text;
}

} // namespace

std::string position_text(const RunPosition& position, std::chrono::steady_clock::time_point now)
{
    std::string text = position.step;
    if (position.pass > 0)
        text += " (pass " + std::to_string(position.pass) + " of " + std::to_string(position.passes) + ")";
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

std::string end_summary(const RunRecord& record, const std::filesystem::path& log_file)
{
    const std::optional<RunEnding> ending = run_ending(record.ending(), EndAdvice::window);
    const std::string how = record.completed() ? "Completed" : ending ? ending->title : "Ended";
    const std::string log = log_file.empty() ? "log not kept" : "log " + path_to_utf8(log_file);
    return how + ": " + created_text(record) + ", " + log;
}

void ProgressReport::step(std::string_view step)
{
    pass(step, 0, 0);
}

void ProgressReport::pass(std::string_view step, std::size_t pass, std::size_t passes)
{
    position_ = RunPosition{};
    position_.step = std::string(step);
    position_.pass = pass;
    position_.passes = passes;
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

} // namespace main_app
