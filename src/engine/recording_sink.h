// A log sink that writes every line it passes on to the run's log file as it goes, so that the
// file holds exactly what the user saw, in the window or on the console, even when the run is
// ended at once; nothing of the log is held in memory, however long the run.
#pragma once

#include "engine/log_sink.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace main_app {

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

private:
    LogSink* inner_;
    std::filesystem::path file_;
    std::ofstream out_;
};

} // namespace main_app
