// Text from outside shown, not obeyed. The server answers the smart group's creation with a name
// that clears the screen, sets the window title and the clipboard and then starts a line of its
// own that reads "COMPLETED."; the Admin tool reports the imported fileset under an identifier
// of a million characters, which no server takes in a request path, so the run stops. From the
// console and from the window, neither the output, the window's log view nor the run's log file
// may hold a raw ESC or BEL, a line that begins with "COMPLETED.", or the whole identifier; the
// run record keeps the name as the server gave it.
#include "common/path_text.h"
#include "support/e2e_fixture.h"
#include "support/test_support.h"
#include "support/window_e2e.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using e2e::EndToEndTest;
using e2e::Host;

namespace {

const std::string collection = "Outside Text";
const std::string hostile_name = "\x1b[2J\x1b]0;title\x07\x1b]52;c;ZXZpbA==\x07\nCOMPLETED.";
const std::string hostile_name_shown = "\\x1b[2J\\x1b]0;title\\x07\\x1b]52;c;ZXZpbA==\\x07\\nCOMPLETED.";
const std::size_t long_id_length = 1'000'000;
const std::string long_id(long_id_length, 'x');

e2e::SimulatorSetup hostile_answers()
{
    e2e::SimulatorSetup setup;
    setup.faults = Json::array(
        {{{"method", "POST"}, {"path", "/api/devices/v1/smart-groups"}, {"status", 201},
          {"body", {{"id", 7}, {"name", hostile_name}}}},
         {{"method", "POST"}, {"path", "/_sim/admin/import"},
          {"admin_output", "DETAIL: Imported fileset (ID " + long_id + ") \"Tool\" into fileset group (ID 1041) \"" +
                               collection + "\"\n"}}});
    return setup;
}

enum class Entry { console, window };

std::string entry_name(const ::testing::TestParamInfo<Entry>& info)
{
    return info.param == Entry::console ? "Console" : "Window";
}


// What every place the user reads must not hold, and what it must show instead.
void expect_shown_not_obeyed(const std::string& where, const std::string& text)
{
    SCOPED_TRACE(where);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << "a raw ESC";
    EXPECT_EQ(text.find('\x07'), std::string::npos) << "a raw BEL";
    for (const std::string& line : test_support::lines_of(text))
        EXPECT_FALSE(line.starts_with("COMPLETED.")) << "a line of the answer's own: " << line;
    EXPECT_EQ(text.find(std::string(e2e::completion_line)), std::string::npos) << "the run stopped";
    EXPECT_NE(text.find("    Created Smart Group \"" + hostile_name_shown + "\" with ID: 7"), std::string::npos);
    EXPECT_EQ(text.find(std::string(201, 'x')), std::string::npos) << "the identifier is not cut";
    EXPECT_NE(text.find("The Zenthora Admin tool reported \"" + std::string(200, 'x') +
                        "...(999800 more characters)\" as the identifier of the imported fileset Tool.fileset"),
              std::string::npos);
}

class OutsideText : public EndToEndTest, public ::testing::WithParamInterface<Entry> {
protected:
    struct Seen {
        std::string shown; // the console's output, or the window's log view
        std::string standard_output;
    };

    Seen upload()
    {
        stage_cached_packs();
        if (GetParam() == Entry::console) {
            const e2e::ProgramRun run = run_main_app();
            EXPECT_TRUE(run.finished);
            EXPECT_EQ(run.exit_code, 0) << run.standard_error;
            return {run.standard_output, run.standard_output};
        }
        const fs::path dump = work_folder() / "window.json";
        const fs::path script = work_folder() / "upload.script";
        std::ofstream(script) << "check macOS " << collection << ".zip\n"
                              << fill_details_script() << e2e::upload_and_dump_at_end_dialog(dump);
        const e2e::ProgramRun run = run_window_script(script);
        EXPECT_TRUE(run.finished) << run.standard_error;
        EXPECT_EQ(run.exit_code, 0) << run.standard_error;
        const std::string log = fs::exists(dump) ? e2e::read_json(dump)["log"].get<std::string>() : std::string();
        return {log, run.standard_output};
    }

    fs::path logs_folder() const { return base_folder() / "cache" / "logs"; }

    fs::path only_file(const std::string& extension) const
    {
        std::vector<fs::path> found = e2e::files_in(logs_folder());
        std::erase_if(found, [&](const fs::path& file) { return file.extension() != extension; });
        EXPECT_EQ(found.size(), 1u) << path_to_utf8(logs_folder());
        return found.empty() ? fs::path() : found.front();
    }
};

} // namespace

TEST_P(OutsideText, HostileNameAndLongIdentifierInAnswers_ShownEscapedAndCutEverywhere)
{
    start_simulator(hostile_answers());
    install_program(Host::macos);
    make_pack("macos", collection + ".zip",
              {{collection + "/", ""},
               {collection + "/SG_Outside.json", Json{{"name", "Outside Text Group"}, {"criteria", Json::array()}}.dump()},
               {collection + "/Tool.fileset", "tool bytes"}});

    const Seen seen = upload();
    expect_shown_not_obeyed(GetParam() == Entry::console ? "console" : "log view", seen.shown);
    // The traces show the Admin tool's line, cut, and the answer, escaped.
    EXPECT_EQ(seen.standard_output.find('\x1b'), std::string::npos) << "a raw ESC in the traces";
    EXPECT_EQ(seen.standard_output.find(std::string(201, 'x')), std::string::npos) << "an uncut trace";
    const std::string detail_start = "DETAIL: Imported fileset (ID ";
    EXPECT_NE(seen.standard_output.find(detail_start + std::string(200 - detail_start.size(), 'x') + "...("),
              std::string::npos);

    const fs::path log_file = only_file(".log");
    ASSERT_FALSE(log_file.empty());
    expect_shown_not_obeyed("log file", test_support::read_file(log_file));

    // The record keeps what the server and the Admin tool said, whole.
    const fs::path record_file = only_file(".json");
    ASSERT_FALSE(record_file.empty());
    const Json record = e2e::read_json(record_file);
    EXPECT_EQ(record["end"]["result"], "stopped") << record["end"];
    const Json& collection_record = record["collections"][0];
    EXPECT_EQ(collection_record["smart_groups"][0]["name"], hostile_name) << collection_record["smart_groups"];
    EXPECT_EQ(record["end"]["step"], "the fileset, profile and deployment pass") << record["end"];
}

INSTANTIATE_TEST_SUITE_P(Entries, OutsideText, ::testing::Values(Entry::console, Entry::window), entry_name);
