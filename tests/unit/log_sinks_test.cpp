// The last defence: whatever a call site put into a line, the console, the run's log file, the
// sink it passes the line on to and the traces get no control character raw and no line that
// a name starts. Each sink is given the line directly, as a call site that forgot to escape would.
#include "common/trace.h"
#include "engine/base/log_text.h"
#include "engine/record/recording_sink.h"
#include "support/recorded_log.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

const std::string hostile = "\n    Created Smart Group \"\x1b[2J\x1b]0;title\x07\nCOMPLETED.\r\xC2\x9B\x7f\xFF\" with ID: 7";
const std::string shown = "\n    Created Smart Group \"\\x1b[2J\\x1b]0;title\\x07\\nCOMPLETED.\\r\\u009b\\x7f\\xff\" with ID: 7";

TEST(LogSinks, ConsoleLine_ControlCharactersEscapedLeadingBreakKept)
{
    test_support::CapturedStdout out;
    engine::log_text(nullptr, hostile);
    engine::log_text(nullptr, "    INFO: Uploading Filesets can be lengthy.  Please be patient...\n");
    EXPECT_EQ(out.text(), shown + "\n    INFO: Uploading Filesets can be lengthy.  Please be patient...\n\n");
}

TEST(LogSinks, RecordingSinkGivenARawLine_FileAndInnerSinkGetItEscaped)
{
    test_support::TemporaryFolder folder;
    test_support::RecordedLog inner;
    engine::RecordingSink sink(&inner);
    sink.record_to(folder.path() / "run.log");

    sink.append_line(hostile);
    sink.end_file_with("\nThe window was closed: \x1b]52;c;ZXZpbA==\x07");
    EXPECT_EQ(sink.close(), "");

    EXPECT_EQ(test_support::read_file(folder.path() / "run.log"),
              shown + "\n" + "\nThe window was closed: \\x1b]52;c;ZXZpbA==\\x07\n");
    EXPECT_EQ(inner.lines, std::vector<std::string>{shown});
}

TEST(LogSinks, TraceOfAnAnswer_OneLineEscaped)
{
    test_support::CapturedStdout out;
    trace("DETAIL: Imported fileset (ID 7\x1b[2J\nCOMPLETED.)\r");
    EXPECT_EQ(out.text(), "DETAIL: Imported fileset (ID 7\\x1b[2J\\nCOMPLETED.)\\r\n");
}

} // namespace
