// The run record's text written to a stream is the text kept in memory, byte for byte: the
// record files are written from the stream, and a later run reads them back.
#include "engine/run_record.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using main_app::Created;
using main_app::RunRecord;

TEST(RunRecordText, WrittenToStream_SameBytesAsText)
{
    RunRecord record;
    record.set_start("macos", "2026-12-15T11:08:07+01:00");
    record.add_pack("Gr\xc3\xbcn.zip", 1234, "ab12");
    record.add_collection("Gr\xc3\xbcn", "Gr\xc3\xbcn.zip");
    record.saved_field_names(Json::array({"cf_a", "cf_\xc3\xa9", nullptr}));
    record.sent(0, Created::custom_field_saves, {{"field_count", 3}});
    record.answered(0, Created::custom_field_saves);
    // A name cut inside a letter by a server: not UTF-8, replaced in both forms alike.
    record.note(0, Created::custom_fields, {{"field_name", "Caf\xe9"}, {"new_field_name", "Caf\xe9_1"}});
    record.end_stopped("the custom-field pass", "Gr\xc3\xbcn", "The server went away.");

    std::ostringstream out;
    record.write_text(out);

    EXPECT_EQ(out.str(), record.text());
    EXPECT_NE(out.str().find("\"saved_field_names\": [\n"), std::string::npos);
    EXPECT_NE(out.str().find("Caf\xef\xbf\xbd_1"), std::string::npos);
    EXPECT_EQ(out.str().back(), '\n');
}

} // namespace
