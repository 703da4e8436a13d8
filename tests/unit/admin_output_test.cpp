// The Admin tool's output read as it streams: lines found across any cut of the pieces, the
// first "DETAIL:" line found wherever it lies, only a bounded part kept, and a tool that prints
// without end costing the program no more memory than one that prints a line.
#include "common/input_limits.h"
#include "modules/zenthora_admin_output.h"
#include "modules/zenthora_admin_process.h"
#include "modules/zenthora_admin.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>
#include <vector>

namespace {

using zenthora_admin::AdminOutputReader;

// The reader fed the text in pieces of the given size, then finished.
AdminOutputReader read_in_pieces(std::string_view text, std::size_t piece)
{
    AdminOutputReader reader;
    for (std::size_t at = 0; at < text.size(); at += piece)
        reader.read(text.substr(at, piece));
    reader.finish();
    return reader;
}

struct LinesCase {
    const char* name;
    std::string output;
    std::vector<std::string> last_lines;
    std::optional<std::string> detail_line;
};

const LinesCase lines_cases[] = {
    {"crlf_one_break", "a\r\nb\r\n", {"a", "b"}, std::nullopt},
    {"lone_cr_and_unicode_breaks", "a\rb\xe2\x80\xa8" "c\xc2\x85" "d", {"a", "b", "c", "d"}, std::nullopt},
    {"blank_lines_not_shown", "\n\n  \nx\n\n", {"x"}, std::nullopt},
    {"first_detail_only", "DETAIL: (ID 1)\nDETAIL: (ID 2)\n", {"DETAIL: (ID 1)", "DETAIL: (ID 2)"},
     "DETAIL: (ID 1)"},
    {"detail_without_break_at_end", "x\nDETAIL: (ID 7)", {"x", "DETAIL: (ID 7)"}, "DETAIL: (ID 7)"},
    {"broken_break_prefix_is_text", "a\xe2\x80", {"a\xe2\x80"}, std::nullopt},
};

class OutputLines : public ::testing::TestWithParam<LinesCase> {};

// Every cut of the pieces, a break's bytes split between two of them included, gives the same.
TEST_P(OutputLines, AnyPieceSize_SameLinesAndDetail)
{
    const LinesCase& c = GetParam();
    for (std::size_t piece = 1; piece <= c.output.size(); ++piece) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        const AdminOutputReader reader = read_in_pieces(c.output, piece);
        EXPECT_EQ(reader.last_lines(), c.last_lines);
        EXPECT_EQ(reader.detail_line(), c.detail_line);
        EXPECT_EQ(reader.kept(), c.output);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputLines, ::testing::ValuesIn(lines_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AdminOutput, ManyLines_LastLinesBoundedInCountAndBytes)
{
    std::string output;
    for (int line = 1; line <= 100; ++line)
        output += "line " + std::to_string(line) + "\n";
    const std::vector<std::string> last = read_in_pieces(output, 7).last_lines();
    ASSERT_EQ(last.size(), input_limits::admin_output_tail_lines);
    EXPECT_EQ(last.front(), "line 81");
    EXPECT_EQ(last.back(), "line 100");

    const std::string long_line(3000, 'x');
    const std::vector<std::string> long_ones = read_in_pieces(long_line + "\n" + long_line + "\n" + "end\n", 1000).last_lines();
    std::size_t bytes = 0;
    for (const std::string& line : long_ones)
        bytes += line.size();
    EXPECT_LE(bytes, input_limits::admin_output_tail_bytes);
    EXPECT_EQ(long_ones.back(), "end");
}

TEST(AdminOutput, LineLongerThanTheTail_CutWholeCharacters)
{
    std::string wide;
    for (int i = 0; i < 2000; ++i)
        wide += "\xc3\xa9"; // é: a cut must not fall inside one
    const std::vector<std::string> last = read_in_pieces("x" + wide + "\n", 333).last_lines();
    ASSERT_EQ(last.size(), 1u);
    EXPECT_LE(last[0].size(), input_limits::admin_output_tail_bytes);
    EXPECT_EQ((last[0].size() - 1) % 2, 0u) << "a character was cut in two";
}

// The DETAIL line after more output than is kept is still found: only memory is bounded.
TEST(AdminOutput, DetailLineBeyondTheKeptPart_StillFound)
{
    const std::string filler(input_limits::max_admin_output_bytes + 12345, 'f');
    const AdminOutputReader reader = read_in_pieces(filler + "\nDETAIL: Imported fileset (ID 42) \"x\"\n", 65536);
    EXPECT_EQ(reader.kept().size(), input_limits::max_admin_output_bytes);
    EXPECT_EQ(reader.detail_line(), "DETAIL: Imported fileset (ID 42) \"x\"");
}

} // namespace

// Under AddressSanitizer every buffer the reader frees first waits in the sanitizer's quarantine
// (256 MiB of it by default): memory of the sanitizer's, not the reader's. A small quarantine
// lets the peak below show what the reader itself holds.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=4";
}

namespace {

long peak_memory_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

// A tool that prints 200 MB and then its DETAIL line: the whole output is read (the tool
// ends, it never blocks on a full pipe), the line is found, and the program's memory stays
// flat. Before, each byte printed cost about five of memory.
TEST(AdminOutput, ToolPrints200Megabytes_MemoryStaysFlatAndDetailFound)
{
    const long before = peak_memory_kib();
    const zenthora_admin::ProcessResult result = zenthora_admin::run_process_and_wait(
        {"/bin/sh", "-c", "head -c 200000000 /dev/zero | tr '\\0' 'y'; echo; echo 'DETAIL: Imported fileset (ID 77) \"f\"'; "
                          "echo done >&2; exit 4"},
        zenthora_admin::AdminOutput::output, {});
    const long grown_mib = (peak_memory_kib() - before) / 1024;
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_EQ(result.standard_output.size(), input_limits::max_admin_output_bytes);
    EXPECT_EQ(result.detail_line, "DETAIL: Imported fileset (ID 77) \"f\"");
    EXPECT_LT(grown_mib, 64) << "peak memory grew by " << grown_mib << " MiB";
}

// The account check reads the tool's errors with its output, in the order written, so that the
// log can show them wherever it goes; a crash and a program that cannot start say what happened.
TEST(AdminOutput, AccountCheckRun_ErrorsReadWithOutputAndEndsNamed)
{
    const zenthora_admin::ProcessResult printed = zenthora_admin::run_process_and_wait(
        {"/bin/sh", "-c", "echo out; echo err >&2; echo out again; exit 3"}, zenthora_admin::AdminOutput::output_and_errors, {});
    EXPECT_EQ(printed.exit_code, 3);
    EXPECT_EQ(printed.last_lines, (std::vector<std::string>{"out", "err", "out again"}));

    const zenthora_admin::ProcessResult crashed = zenthora_admin::run_process_and_wait(
        {"/bin/sh", "-c", "echo before; kill -SEGV $$"}, zenthora_admin::AdminOutput::output_and_errors, {});
    EXPECT_TRUE(crashed.started);
    EXPECT_EQ(crashed.exit_code, -1);
    EXPECT_EQ(crashed.abnormal_end, "signal 11 (SIGSEGV)");
    EXPECT_EQ(crashed.last_lines, std::vector<std::string>{"before"});

    const zenthora_admin::ProcessResult missing = zenthora_admin::run_process_and_wait(
        {"/nonexistent/Zenthora Admin"}, zenthora_admin::AdminOutput::output_and_errors, {});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.start_problem, "No such file or directory");
}

} // namespace
