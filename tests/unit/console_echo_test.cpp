// The console entry at a terminal: echo is off while the token is typed, and back on when the
// program is ended by a signal at that prompt (Ctrl+C, a closed terminal, kill), so the user's
// shell is not left typing blind. main_app runs on a pseudo-terminal of the test's own.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using test_support::TemporaryFolder;

namespace {

using namespace std::chrono_literals;

class Terminal {
public:
    Terminal()
    {
        controller_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (controller_ >= 0 && grantpt(controller_) == 0 && unlockpt(controller_) == 0)
            device_ = ptsname(controller_);
    }
    ~Terminal()
    {
        if (controller_ >= 0)
            close(controller_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool ready() const { return !device_.empty(); }
    const std::string& device() const { return device_; }

    bool echo_on() const
    {
        termios settings{};
        return tcgetattr(controller_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

    void type(const std::string& text) const { ASSERT_EQ(write(controller_, text.data(), text.size()), ssize_t(text.size())); }

    // Reads what the program shows until it contains text, or a few seconds pass.
    bool wait_for_output(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (output_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd readable{controller_, POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0)
                continue;
            char buffer[256];
            const ssize_t count = read(controller_, buffer, sizeof buffer);
            if (count > 0)
                output_.append(buffer, static_cast<std::size_t>(count));
        }
        return output_.find(text) != std::string::npos;
    }

    bool wait_for_echo(bool on) const
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (echo_on() != on && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return echo_on() == on;
    }

    const std::string& output() const { return output_; }

private:
    int controller_ = -1;
    std::string device_;
    std::string output_;
};

// main_app in a session of its own whose controlling terminal is the given device.
pid_t start_main_app(const std::string& device, const std::string& system_root)
{
    setenv("ZENTHORA_UPLOADER_HOST", "macos", 1);
    setenv("ZENTHORA_UPLOADER_SYSROOT", system_root.c_str(), 1);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int terminal = open(device.c_str(), O_RDWR);
        if (terminal < 0)
            _exit(127);
        ioctl(terminal, TIOCSCTTY, 0);
        dup2(terminal, STDIN_FILENO);
        dup2(terminal, STDOUT_FILENO);
        dup2(terminal, STDERR_FILENO);
        execl(ZT_MAIN_APP, ZT_MAIN_APP, static_cast<char*>(nullptr));
        _exit(127);
    }
    unsetenv("ZENTHORA_UPLOADER_HOST");
    unsetenv("ZENTHORA_UPLOADER_SYSROOT");
    return child;
}

} // namespace

TEST(ConsoleEcho, SignalAtTheTokenPrompt_EchoBackOnAndProgramEndedByTheSignal)
{
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (const int signal_number : signals) {
        SCOPED_TRACE(strsignal(signal_number));
        Terminal terminal;
        ASSERT_TRUE(terminal.ready());
        const TemporaryFolder system_root;
        // The console entry asks for credentials only where the Admin application is installed.
        test_support::write_file(system_root.path() / "Applications/Zenthora/Zenthora Admin.app/Contents/MacOS/Zenthora Admin", "");
        const pid_t program = start_main_app(terminal.device(), system_root.path().string());
        ASSERT_GT(program, 0);

        ASSERT_TRUE(terminal.wait_for_output("Server DNS: ")) << terminal.output();
        EXPECT_TRUE(terminal.echo_on());
        terminal.type("zt.example.org\n");
        ASSERT_TRUE(terminal.wait_for_output("Enter API Token: ")) << terminal.output();
        ASSERT_TRUE(terminal.wait_for_echo(false)) << "echo still on at the token prompt";

        kill(program, signal_number);
        int status = 0;
        ASSERT_EQ(waitpid(program, &status, 0), program);

        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
        EXPECT_TRUE(terminal.echo_on()) << "echo left off after the signal";
    }
}
