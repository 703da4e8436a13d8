// Pack members whose names Windows's file system layer will not take as they are: device names
// (NUL, COM1, any case, any extension) and names ending in dots and blanks. Written as they are,
// NUL.CUSTOMFIELDS would go to the null device and "x.json. " would lose its ending behind the
// program's back; the program renames them first ("_NUL.CUSTOMFIELDS", "x.json"). Under Wine,
// whose file layer keeps these rules, the run must still read the custom fields and the query.
#include "support/wine_fixture.h"

namespace {

using e2e::completion_line;

using ReservedNamesUnderWine = wine::WineTest;

TEST_F(ReservedNamesUnderWine, DeviceNamesAndTrailingDots_RenamedAndStillRead)
{
    start_simulator();
    install_windows_program();
    const std::string query =
        Json{{"id", 91}, {"name", "Trailing dot"}, {"query", "SELECT device_name FROM devices"}}.dump(2) + "\n";
    make_pack("windows", "Reserved Names.zip",
              {{"Reserved Names/", ""},
               {"Reserved Names/NUL.CUSTOMFIELDS", R"([{"field_name": "cf_reserved", "display_name": "Reserved"}])"},
               {"Reserved Names/com1.txt", "not a port"},
               {"Reserved Names/IQ_Trailing dot.json. .", query}});
    stage_cached_packs();

    const e2e::ProgramRun run = run_main_app_exe(credentials());
    ASSERT_TRUE(run.finished) << run.standard_output << run.standard_error;
    EXPECT_NE(run.standard_output.find(completion_line), std::string::npos) << run.standard_output << run.standard_error;

    const Json state = simulator().state();
    bool field_saved = false;
    for (const Json& field : state["custom_fields"])
        field_saved = field_saved || field["field_name"] == "cf_reserved";
    EXPECT_TRUE(field_saved) << state["custom_fields"].dump(2);
    bool query_made = false;
    for (const Json& made : state["queries"])
        query_made = query_made || made["name"] == "Trailing dot";
    EXPECT_TRUE(query_made) << state["queries"].dump(2) << run.standard_output;
}

} // namespace
