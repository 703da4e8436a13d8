#include "engine/record/recording_sink.h"

#include "common/path_text.h"
#include "common/visible_text.h"
#include "engine/base/log_text.h"
#include "platform/file_io.h"
#include "platform/file_sync.h"

namespace engine {

namespace {

// One run at a time per process; the registry's lock is held while the running log is ended, so
// the run cannot end (and its sink go) in the middle of it.
std::mutex running_mutex;
RecordingSink* running_sink = nullptr;

} // namespace

void RecordingSink::record_to(const std::filesystem::path& file)
{
    file_ = file;
    out_.open(file, std::ios::binary | std::ios::trunc);
    if (!out_)
        throw FileError("Cannot create the file " + path_to_utf8(file));
}

void RecordingSink::append_line(const std::string& text)
{
    {
        // A stream that failed once stays failed, which close() reports.
        const std::lock_guard lock(file_mutex_);
        if (out_.is_open() && out_)
            out_ << visible_line(text) << '\n' << std::flush;
    }
    log_text(inner_, text);
}

std::string RecordingSink::close()
{
    const std::lock_guard lock(file_mutex_);
    if (!out_.is_open())
        return {};
    out_.close();
    if (!out_)
        return "Cannot write " + path_to_utf8(file_);
    // On the disk before the record that names it, as the other files a run keeps.
    if (platform::flush_file_to_disk(file_))
        return "Cannot write " + path_to_utf8(file_) + " to the disk";
    return {};
}

void RecordingSink::end_file_with(const std::string& text)
{
    const std::lock_guard lock(file_mutex_);
    if (!out_.is_open())
        return;
    if (out_)
        out_ << visible_line(text) << '\n' << std::flush;
    out_.close();
}

ActiveRunLog::ActiveRunLog(RecordingSink& sink)
{
    const std::lock_guard lock(running_mutex);
    running_sink = &sink;
}

ActiveRunLog::~ActiveRunLog()
{
    const std::lock_guard lock(running_mutex);
    running_sink = nullptr;
}

bool end_running_log(const std::string& text)
{
    const std::lock_guard lock(running_mutex);
    if (running_sink == nullptr)
        return false;
    running_sink->end_file_with(text);
    return true;
}

} // namespace engine
