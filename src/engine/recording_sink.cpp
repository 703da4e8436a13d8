#include "engine/recording_sink.h"

#include "common/file_io.h"
#include "common/path_text.h"
#include "engine/log_text.h"
#include "platform/file_sync.h"

namespace main_app {

void RecordingSink::record_to(const std::filesystem::path& file)
{
    file_ = file;
    out_.open(file, std::ios::binary | std::ios::trunc);
    if (!out_)
        throw FileError("Cannot create the file " + path_to_utf8(file));
}

void RecordingSink::append_line(const std::string& text)
{
    // A stream that failed once stays failed, which close() reports.
    if (out_.is_open() && out_)
        out_ << text << '\n' << std::flush;
    log_text(inner_, text);
}

std::string RecordingSink::close()
{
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

} // namespace main_app
