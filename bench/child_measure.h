// A benchmark's child program, timed as a whole process: wall time, the CPU it used (user and
// system, load aside) and its peak memory, as the kernel counted them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct ChildMeasure {
    double seconds = 0;
    double cpu_seconds = 0;
    double peak_mib = 0;
    int status = -1; // the exit status; -1 when the child did not exit by itself
};

// standard_output, when given, is the file the child's standard output goes to.
ChildMeasure run_child(const std::vector<std::string>& argv,
                       const std::optional<std::filesystem::path>& standard_output = std::nullopt);

double median(std::vector<double> values);
