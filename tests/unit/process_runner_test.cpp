// Starting programs without a shell: the Windows command line quoted so that the child's parser
// gives back exactly the arguments, and the POSIX runner's handling of output, exit status,
// standard input and inherited descriptors.
#include "platform/process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <thread>


#include <fcntl.h>
#include <unistd.h>

using platform::ChildOutcome;
using platform::run_child_and_wait;
using platform::windows_command_line;
using test_support::TemporaryFolder;

namespace {

// The length is passed along, so a NUL inside the text would not end the conversion. A character
// outside the basic plane becomes two UTF-16 units, a surrogate pair.
std::u16string utf16(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toStdU16String();
}

// Only space and tab part arguments here; a line break would count as an ordinary character.
bool is_blank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

// The documented rules of CommandLineToArgvW: the program name runs to the next quote or blank
// with no escapes; afterwards 2n backslashes before a quote give n and the quote opens or closes
// quoting, 2n+1 give n and a literal quote, and backslashes elsewhere are literal.
std::vector<std::u16string> parse_like_windows(const std::u16string& line)
{
    std::vector<std::u16string> arguments;
    size_t at = 0;
    std::u16string program;
    if (!line.empty() && line[0] == u'"') {
        const size_t close = line.find(u'"', 1);
        // Without a closing quote, close is npos and close - 1 is still a huge count, so substr
        // takes the rest of the line.
        program = line.substr(1, close - 1);
        at = close == std::u16string::npos ? line.size() : close + 1;
    } else {
        while (at < line.size() && !is_blank(line[at]))
            program += line[at++];
    }
    arguments.push_back(program);
    for (;;) {
        // A whole run of blanks counts as one separator, so an empty argument can only come from a
        // pair of quotes. Trailing blanks add no argument.
        while (at < line.size() && is_blank(line[at]))
            ++at;
        if (at == line.size())
            return arguments;
        std::u16string argument;
        bool quoted = false;
        // For "" the two quotes switch quoting on and off again, nothing is appended, and the
        // empty argument is still pushed after the loop.
        while (at < line.size() && (quoted || !is_blank(line[at]))) {
            // The run of backslashes is counted first, because its meaning depends on what follows
            // it. Five backslashes and a quote give 5 / 2 = 2 backslashes, and the odd one left
            // over makes the quote literal.
            size_t backslashes = 0;
            while (at < line.size() && line[at] == u'\\') {
                ++backslashes;
                ++at;
            }
            if (at < line.size() && line[at] == u'"') {
                argument.append(backslashes / 2, u'\\');
                if (backslashes % 2 == 1)
                    argument += u'"';
                else
                    quoted = !quoted;
                ++at;
            } else {
                argument.append(backslashes, u'\\');
                // The blank test is repeated because the backslashes may have moved the position
                // onto a blank, which ends an unquoted argument. With no backslashes this takes
                // one ordinary character, so the loop moves forward.
                if (at < line.size() && (quoted || !is_blank(line[at])))
                    argument += line[at++];
            }
        }
        arguments.push_back(argument);
    }
}

struct QuotingCase {
    // The name becomes part of the test's own name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> argv;
    std::u16string expected;
};

const std::vector<QuotingCase> quoting_cases = {
    {"plain_words_stay_bare", {"C:\\Program Files\\Zenthora\\Admin.exe", "Admin", "-H", "zt.example.com"},
     u"\"C:\\Program Files\\Zenthora\\Admin.exe\" Admin -H zt.example.com"},
    {"blank_is_quoted", {"p.exe", "Pack Group (2)"}, u"\"p.exe\" \"Pack Group (2)\""},
    {"tab_is_quoted", {"p.exe", "a\tb"}, u"\"p.exe\" \"a\tb\""},
    {"empty_argument_is_kept", {"p.exe", "", "x"}, u"\"p.exe\" \"\" x"},
    {"quote_is_escaped", {"p.exe", "say \"hi\""}, u"\"p.exe\" \"say \\\"hi\\\"\""},
    {"quote_alone_is_escaped", {"p.exe", "\""}, u"\"p.exe\" \"\\\"\""},
    {"backslashes_before_quote_are_doubled", {"p.exe", "a\\\\\"b"}, u"\"p.exe\" \"a\\\\\\\\\\\"b\""},
    {"trailing_backslash_in_quotes_is_doubled", {"p.exe", "C:\\My Packs\\"}, u"\"p.exe\" \"C:\\My Packs\\\\\""},
    {"trailing_backslash_without_blank_stays", {"p.exe", "C:\\dir\\"}, u"\"p.exe\" C:\\dir\\"},
    {"inner_backslashes_stay_single", {"p.exe", "C:\\a b\\c"}, u"\"p.exe\" \"C:\\a b\\c\""},
    {"password_with_every_awkward_character", {"p.exe", "-p", "p@ss w\"rd\\ $x %PATH% ^&|<>"},
     u"\"p.exe\" -p \"p@ss w\\\"rd\\ $x %PATH% ^&|<>\""},
    {"non_ascii_becomes_utf16", {"C:\\Zenthora\\Ädmin.exe", "Grün Ω", "\xF0\x9F\x93\xA6"},
     u"\"C:\\Zenthora\\Ädmin.exe\" \"Grün Ω\" \U0001F4E6"},
    {"program_alone", {"C:\\Admin.exe"}, u"\"C:\\Admin.exe\""},
};

class WindowsCommandLine : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(WindowsCommandLine, QuotedLine_IsExpected_AndParsesBackToTheArguments)
{
    const QuotingCase& c = GetParam();
    const std::u16string line = windows_command_line(c.argv);
    // The exact text pins down which arguments get quotes; parsing the line again shows that its
    // meaning survives as well.
    EXPECT_EQ(line, c.expected);
    std::vector<std::u16string> expected_arguments;
    for (const std::string& argument : c.argv)
        expected_arguments.push_back(utf16(argument));
    EXPECT_EQ(parse_like_windows(line), expected_arguments);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsCommandLine, ::testing::ValuesIn(quoting_cases),
                         [](const auto& info) { return std::string(info.param.name); });

ChildOutcome run_shell_script(const std::string& script)
{
    return run_child_and_wait({"/bin/sh", "-c", script}, true);
}

TEST(ProcessRunner, OutputLargerThanThePipe_ReadWholeWithTheExitStatus)
{
    // The output is larger than a usual pipe buffer, so the child blocks in its writes until the
    // parent reads. A runner that waited for the exit before reading would hang here. The closing
    // exit 7 keeps the status apart from that of the pipeline.
    const ChildOutcome outcome = run_shell_script("head -c 300000 /dev/zero | tr '\\0' x; exit 7");
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.exit_code, 7);
    EXPECT_EQ(outcome.standard_output, std::string(300000, 'x'));
}

TEST(ProcessRunner, ChildKilledBySignal_ExitCodeIsMinusOne)
{
    // $$ is the shell's own process id, so the shell kills itself after its echo. It leaves no
    // exit status, and -1 cannot be mistaken for a real one, which lies between 0 and 255. The
    // text written before the signal must still arrive.
    const ChildOutcome outcome = run_shell_script("echo before; kill -KILL $$");
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.exit_code, -1);
    EXPECT_EQ(outcome.standard_output, "before\n");
}

TEST(ProcessRunner, StandardInput_IsTheNullDevice)
{
    // On the null device cat meets the end of input at once. With this process's own input it
    // could wait for typing or copy foreign text before "end".
    EXPECT_EQ(run_shell_script("cat; echo end").standard_output, "end\n");
}

TEST(ProcessRunner, OutputNotUtf8_BadBytesBecomeReplacementCharacters)
{
    // Octal 377 is the byte 0xFF, which never occurs in UTF-8; it comes back as U+FFFD, the bytes
    // EF BF BD. The literal is split before b, which would otherwise be read as another hex digit.
    EXPECT_EQ(run_shell_script("printf 'a\\377b'").standard_output, "a\xEF\xBF\xBD" "b");
}

TEST(ProcessRunner, ProgramMissing_NotStarted)
{
    const TemporaryFolder folder;
    const ChildOutcome outcome = run_child_and_wait({(folder.path() / "missing").string()}, true);
    EXPECT_FALSE(outcome.started);
    EXPECT_TRUE(outcome.standard_output.empty());
}

// A descriptor this process opened without close-on-exec (as a library might) never reaches the
// child: the Admin tool must not hold the server connections or files of the engine.
TEST(ProcessRunner, DescriptorsOfThisProcess_NotInherited)
{
    const TemporaryFolder folder;
    // Without O_CLOEXEC the descriptor would survive an exec by default, so closing it in the
    // child is left to the runner.
    const int open_file = ::open((folder.path() / "held").c_str(), O_WRONLY | O_CREAT, 0600);
    // A number below 3 would clash with the standard descriptors, which the script lists on their
    // own.
    ASSERT_GE(open_file, 3);
    const std::string descriptor = std::to_string(open_file);
    // The script looks into the shell's own descriptor table. Finding 0, 1 and 2 proves that the
    // probe works, so the absence of the fourth number means something.
    const ChildOutcome outcome = run_shell_script("for d in 0 1 2 " + descriptor + "; do [ -e /proc/$$/fd/$d ] && echo $d; done");
    ::close(open_file);
    EXPECT_EQ(outcome.standard_output, "0\n1\n2\n");
}

// Redirects this process's standard output to a file for the object's lifetime.
class StandardOutputToFile {
public:
    // The original descriptor is duplicated before dup2 replaces it; otherwise there would be
    // nothing to restore.
    explicit StandardOutputToFile(const std::filesystem::path& file)
        : saved_(::dup(STDOUT_FILENO)), file_(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600))
    {
        ::dup2(file_, STDOUT_FILENO);
    }
    // Standard output is put back first, while saved_ is still open, and only then are both
    // descriptors closed.
    ~StandardOutputToFile()
    {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        ::close(file_);
    }
    // A copy would restore and close the same descriptor numbers a second time.
    StandardOutputToFile(const StandardOutputToFile&) = delete;
    StandardOutputToFile& operator=(const StandardOutputToFile&) = delete;

private:
    int saved_;
    int file_;
};

TEST(ProcessRunner, OutputNotCaptured_GoesNowhere)
{
    const TemporaryFolder folder;
    const auto console = folder.path() / "console";
    ChildOutcome outcome;
    {
        // The block ends the redirection before the checks, so their failure messages reach the
        // real standard output. Had the child inherited the redirected one, its text would be in
        // the console file.
        const StandardOutputToFile redirect(console);
        outcome = run_child_and_wait({"/bin/sh", "-c", "echo thrown away; exit 3"}, false);
    }
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.exit_code, 3);
    EXPECT_EQ(outcome.standard_output, "");
    EXPECT_EQ(test_support::read_file(console), "");
}

// A child that runs until the third tick has come: ticks come while it runs, on the waiting
// thread, whether its output is read or thrown away; the output and exit status are as ever.
TEST(ProcessRunner, ChildStillRunning_TicksOnTheWaitingThreadUntilItEnds)
{
    for (const bool capture : {true, false}) {
        SCOPED_TRACE(capture ? "output captured" : "output thrown away");
        const TemporaryFolder folder;
        const auto release = folder.path() / "release";
        const std::thread::id waiting_thread = std::this_thread::get_id();
        int ticks = 0;
        bool ticked_elsewhere = false;
        const auto tick = [&] {
            ticked_elsewhere = ticked_elsewhere || std::this_thread::get_id() != waiting_thread;
            if (++ticks == 3)
                test_support::write_file(release, "");
        };
        const platform::WaitTicks every_tenth{std::chrono::milliseconds(100), tick};
        std::string output;
        const ChildOutcome outcome = run_child_and_wait(
            {"/bin/sh", "-c", "echo started; while [ ! -e \"$0\" ]; do sleep 0.02; done; exit 4", release.string()},
            capture ? platform::ChildOutput::read : platform::ChildOutput::discarded,
            [&output](std::string_view text) { output += text; }, every_tenth);
        EXPECT_TRUE(outcome.started);
        EXPECT_EQ(outcome.exit_code, 4);
        EXPECT_EQ(output, capture ? "started\n" : "");
        EXPECT_GE(ticks, 3);
        EXPECT_FALSE(ticked_elsewhere);
    }
}

} // namespace
