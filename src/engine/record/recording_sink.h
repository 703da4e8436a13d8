// A log sink that writes every line it passes on to the run's log file as it goes, so that the
// file holds exactly what the user saw, in the window or on the console, even when the run is
// ended at once; nothing of the log is held in memory, however long the run. Control characters
// reach neither the file nor the inner sink (see visible_line).
#pragma once

#include "engine/base/log_sink.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

namespace engine {

class RecordingSink : public LogSink {
public:
    // inner: where the lines go on to; nullptr is standard output, as for log_text.
    explicit RecordingSink(LogSink* inner) : inner_(inner) {}

    // Every line from now on also goes to the file, each followed by a line break and handed to
    // the system at once. Throws FileError when the file cannot be created.
    void record_to(const std::filesystem::path& file);
    void append_line(const std::string& text) override;
    // Ends the file and forces it to the disk; the sentence that says what went wrong writing
    // it, empty when nothing did.
    std::string close();
    // Writes text as the file's last line and ends the file: lines after it go on to the inner
    // sink only. For another thread, when the program ends in the middle of a run.
    void end_file_with(const std::string& text);

private:
    LogSink* inner_;
    std::filesystem::path file_;
    std::ofstream out_;
    std::mutex file_mutex_;
};

// While it lives, the sink is the one of the run going on in this process.
class ActiveRunLog {
public:
    explicit ActiveRunLog(RecordingSink& sink);
    ~ActiveRunLog();
    ActiveRunLog(const ActiveRunLog&) = delete;
    ActiveRunLog& operator=(const ActiveRunLog&) = delete;
};

// Writes text as the last line of the log file of the run going on (see end_file_with); false
// when no run is going on.
bool end_running_log(const std::string& text);

} // namespace engine
