/*
 * Forks and executes one program, waits for it and turns the kernel's usage record for that child
 * into seconds and MiB; a separate helper picks the middle of a list of figures.
 */
#include "child_measure.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

ChildMeasure run_child(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& standard_output)
{
    std::vector<char*> arguments;
    for (const auto& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (standard_output) {
            const int out = open(standard_output->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, STDOUT_FILENO);
        }
        execvp(arguments[0], arguments.data());
        // Reached only when execvp fails: the caller then sees status 127, and _exit leaves stdio
        // buffers inherited from the parent unflushed.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    const auto seconds_of = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    // Linux gives ru_maxrss in KiB, so 2048 becomes 2 MiB.
    return {std::chrono::duration<double>(end - start).count(), seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime),
            static_cast<double>(usage.ru_maxrss) / 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Sorts its own copy and needs at least one value; an even count yields the upper middle, so {4,
// 1, 3, 2} gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
