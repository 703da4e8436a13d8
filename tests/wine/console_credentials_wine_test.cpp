// Credentials typed at a console: main_app.exe started by Wine on a pseudo-terminal of the test's
// own, so that Wine gives it a console and the program reads each line with ReadConsoleW (as
// UTF-16, whatever the console's code page) and switches echo off with SetConsoleMode for the
// token and the password. What the terminal shows must hold the server and the user name as
// typed and neither secret; the Admin tool must receive the password exactly as typed. Lines
// that name a path outside ASCII show its letters. Alone in its console, as Explorer starts it,
// it waits for Enter before that console closes; from a command prompt it does not.
#include "support/wine_fixture.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A program on a pseudo-terminal: what it shows, and lines typed at it.
class ConsoleSession {
public:
    // Runs argv (its first element a full path; environment as the test's, plus `environment`)
    // with the terminal as its standard handles, in `folder`.
    ConsoleSession(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                   const std::string& folder)
    {
        // Everything the child needs is made before the fork: between fork and exec it may only
        // make system calls.
        std::vector<std::string> variables;
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry = *variable;
            if (!environment.contains(entry.substr(0, entry.find('='))))
                variables.push_back(entry);
        }
        for (const auto& [name, value] : environment)
            variables.push_back(name + "=" + value);
        std::vector<char*> arguments;
        for (const std::string& argument : argv)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        std::vector<char*> environment_block;
        for (std::string& variable : variables)
            environment_block.push_back(variable.data());
        environment_block.push_back(nullptr);

        child_ = forkpty(&controller_, nullptr, nullptr, nullptr);
        if (child_ == 0) {
            if (chdir(folder.c_str()) != 0)
                _exit(126);
            execve(arguments[0], arguments.data(), environment_block.data());
            _exit(127);
        }
    }
    ~ConsoleSession()
    {
        if (child_ > 0 && !ended_) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (controller_ >= 0)
            close(controller_);
    }
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    bool started() const { return child_ > 0; }

    // Whether the program is still running after `time`, reading what it shows meanwhile.
    bool still_running_after(std::chrono::milliseconds time)
    {
        const auto deadline = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < deadline) {
            read_some(100);
            if (waitpid(child_, nullptr, WNOHANG) == child_) {
                ended_ = true;
                return false;
            }
        }
        return true;
    }

    // Reads what the program shows until `text` is there (escape sequences and all) or the time
    // is up.
    bool wait_for(const std::string& text, std::chrono::seconds limit = 60s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (shown_text().find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            read_some(100);
        return shown_text().find(text) != std::string::npos;
    }

    // Wine's console puts the terminal in raw mode once it takes over the input, and echoes what
    // the program lets it; keys typed before that would be echoed by the terminal itself.
    bool wait_for_raw_mode(std::chrono::seconds limit = 60s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        termios settings{};
        while (std::chrono::steady_clock::now() < deadline) {
            if (tcgetattr(controller_, &settings) == 0 && (settings.c_lflag & (ICANON | ECHO)) == 0)
                return true;
            read_some(20);
        }
        return false;
    }

    // Whether the keys reached the console.
    bool type_line(const std::string& line)
    {
        const std::string keys = line + "\r";
        return write(controller_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }

    // Waits for the program to end, reading what it still shows.
    bool wait_for_end(std::chrono::seconds limit = 120s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            read_some(100);
            if (waitpid(child_, nullptr, WNOHANG) == child_) {
                ended_ = true;
                read_some(0);
                return true;
            }
        }
        return false;
    }

    // The text shown: Wine's console draws every character between escape sequences, which are
    // left out here, and a blank as a move of the cursor to the right ("ESC [ N C"), shown here
    // as N blanks.
    std::string shown_text() const
    {
        std::string text;
        for (std::size_t i = 0; i < raw_.size(); ++i) {
            if (raw_[i] != '\x1b') {
                text += raw_[i];
                continue;
            }
            if (i + 1 >= raw_.size() || raw_[i + 1] != '[') {
                ++i;
                continue;
            }
            std::size_t end = i + 2;
            while (end < raw_.size() && !(raw_[end] >= '@' && raw_[end] <= '~'))
                ++end;
            if (end < raw_.size() && raw_[end] == 'C') {
                const std::string count = raw_.substr(i + 2, end - i - 2);
                text.append(count.empty() ? 1 : static_cast<std::size_t>(std::stoi(count)), ' ');
            }
            i = end;
        }
        return text;
    }

private:
    void read_some(int milliseconds)
    {
        pollfd readable{controller_, POLLIN, 0};
        while (poll(&readable, 1, milliseconds) > 0) {
            char buffer[4096];
            const ssize_t count = read(controller_, buffer, sizeof buffer);
            if (count <= 0)
                return;
            raw_.append(buffer, static_cast<std::size_t>(count));
            milliseconds = 0;
        }
    }

    int controller_ = -1;
    pid_t child_ = -1;
    bool ended_ = false;
    std::string raw_;
};

constexpr std::string_view keep_open_line = "Press Enter to close this window.";

class ConsoleUnderWine : public wine::WineTest {
protected:
    std::map<std::string, std::string> console_environment()
    {
        std::map<std::string, std::string> environment{{"WINEPREFIX", prefix().string()},
                                                       {"WINEDEBUG", "-all"},
                                                       {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                                                       {"LC_ALL", "C.UTF-8"}};
        if (fs::exists(work_folder() / "sim"))
            environment["SSL_CERT_FILE"] = wine::z_drive_path(simulator().ca_file());
        return environment;
    }

    // main_app --plan at a console, its four answers typed at its prompts: what the console
    // showed by the time it ended, or by the time a prompt failed to come (a failure then).
    std::string plan_typed_at_console()
    {
        ConsoleSession console({ZT_WINE, windows_path(program_folder() / "main_app.exe"), "--plan"},
                               console_environment(), program_folder().string());
        const e2e::Credentials typed = credentials();
        // Wine started it alone in a console of its own, as Explorer does: it waits for Enter at
        // its end.
        const bool answered = console.started() && console.wait_for("Server DNS:") && console.wait_for_raw_mode() &&
                              console.type_line(typed.server) && console.wait_for("Enter API Token:") &&
                              console.type_line(typed.token) && console.wait_for("Username:") &&
                              console.type_line(typed.admin_user) && console.wait_for("password:") &&
                              console.type_line(typed.admin_password) && console.wait_for(std::string(keep_open_line)) &&
                              console.type_line("") && console.wait_for_end();
        EXPECT_TRUE(answered) << console.shown_text();
        return console.shown_text();
    }
};

TEST_F(ConsoleUnderWine, CredentialsTyped_SecretsNotEchoedAndPasswordArrivesAsTyped)
{
    e2e::SimulatorSetup setup;
    setup.admin_user = "zt admin";
    setup.admin_password = "pässword \"with\" blanks";
    start_simulator(setup);
    install_windows_program();

    const e2e::Credentials typed = credentials();
    const std::string shown = plan_typed_at_console();
    EXPECT_NE(shown.find("localhost"), std::string::npos) << shown;
    EXPECT_NE(shown.find("zt admin"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(typed.token), std::string::npos) << shown;
    EXPECT_EQ(shown.find(typed.admin_password), std::string::npos) << shown;
    EXPECT_NE(shown.find("Plan only"), std::string::npos) << shown;

    const std::vector<Json> starts = admin_arguments();
    ASSERT_EQ(starts.size(), 1u) << shown;
    EXPECT_EQ(starts[0]["arguments"].back(), typed.admin_password);
}

// Lines at a console name paths outside ASCII: the console shows each letter, whatever its code
// page, not the UTF-8 bytes read in it ("JÃ¼rgen MÃ¼ller").
TEST_F(ConsoleUnderWine, PathOutsideAscii_ShownWithItsLetters)
{
    const std::string parent = "J\xC3\xBCrgen M\xC3\xBCller";
    start_simulator();
    install_windows_program(parent);
    make_pack("windows", "Pack.zip", {{"Pack/", ""}, {"Pack/readme.txt", "r"}});
    stage_cached_packs();

    const std::string shown = plan_typed_at_console();
    EXPECT_NE(shown.find("Plan only"), std::string::npos) << shown;
    // The staged pack's path, traced as the packs are listed.
    EXPECT_NE(shown.find(parent + "\\Zenthora Uploader\\downloads\\Pack.zip"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("J\xC3\x83\xC2\xBC"), std::string::npos) << shown;
}

// main_app.exe started from Explorer is the only program in the console made for it, and that
// console closes when it ends: it waits for Enter first. From a command prompt (which shares
// the console) or with standard input redirected it ends at once, as it always did.
struct ConsoleStart {
    std::string name;
    std::vector<std::string> command; // {0} stands for main_app.exe's Windows path
    bool waits_for_enter;
};

void PrintTo(const ConsoleStart& start, std::ostream* out)
{
    *out << start.name;
}

class ConsoleEndUnderWine : public ConsoleUnderWine, public ::testing::WithParamInterface<ConsoleStart> {};

TEST_P(ConsoleEndUnderWine, ConsoleOfItsOwn_KeptOpenUntilEnterOtherwiseEndsAtOnce)
{
    install_windows_program();
    const ConsoleStart& start = GetParam();
    std::vector<std::string> command;
    for (const std::string& part : start.command) {
        std::string text = part;
        if (const std::size_t at = text.find("{0}"); at != std::string::npos)
            text.replace(at, 3, windows_path(program_folder() / "main_app.exe"));
        command.push_back(text);
    }
    ConsoleSession console(command, console_environment(), program_folder().string());
    ASSERT_TRUE(console.started());
    ASSERT_TRUE(console.wait_for(std::string("main_app ") + ZT_PROJECT_VERSION)) << console.shown_text();

    if (start.waits_for_enter) {
        ASSERT_TRUE(console.wait_for(std::string(keep_open_line))) << console.shown_text();
        EXPECT_TRUE(console.still_running_after(std::chrono::seconds(3))) << "it closed without waiting";
        ASSERT_TRUE(console.wait_for_raw_mode());
        EXPECT_TRUE(console.type_line(""));
    }
    EXPECT_TRUE(console.wait_for_end(60s)) << "still running:\n" << console.shown_text();
    if (!start.waits_for_enter) {
        EXPECT_EQ(console.shown_text().find(keep_open_line), std::string::npos) << console.shown_text();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ConsoleEndUnderWine,
    ::testing::Values(ConsoleStart{"AloneInItsConsole", {ZT_WINE, "{0}", "--version"}, true},
                      ConsoleStart{"FromACommandPrompt", {ZT_WINE, "cmd", "/c", "{0}", "--version"}, false},
                      ConsoleStart{"StandardInputRedirected",
                                   {"/bin/sh", "-c", std::string("exec \"") + ZT_WINE + "\" '{0}' --version < /dev/null"},
                                   false}),
    [](const ::testing::TestParamInfo<ConsoleStart>& info) { return info.param.name; });

} // namespace
