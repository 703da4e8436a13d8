// A run ended at once under Windows, as when the window is closed during a run and the process
// ends without its destructors: main_app.exe is killed while a profile upload hangs. The log and
// the journal, written as the run goes (and flushed with FlushFileBuffers), must be left for the
// next run, which resumes from the journal through Windows's own file calls, creates nothing a
// second time and completes.
#include "support/full_run_packs.h"
#include "support/wine_fixture.h"

#include <fstream>
#include <iterator>
#include <set>

namespace fs = std::filesystem;

namespace {

using e2e::completion_line;

std::string file_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using EndedRunUnderWine = wine::WineTest;

TEST_F(EndedRunUnderWine, KilledDuringAProfileUpload_LogAndJournalLeft_ResumedToTheEnd)
{
    e2e::SimulatorSetup setup;
    // The second profile upload hangs until the program is ended.
    setup.faults = Json::array({Json{{"method", "POST"}, {"path", "/api/payloads/v1/apple-profiles"}, {"skip", 1},
                                     {"stall_seconds", 120}, {"status", 503}}});
    start_simulator(setup);
    install_windows_program();
    for (const auto& [category, pack] : e2e::full_run_sample_packs())
        place_sample_pack(category, pack);
    stage_cached_packs();

    const e2e::ProgramRun killed = run_main_app_exe(credentials(), {}, std::chrono::seconds(20));
    ASSERT_FALSE(killed.finished) << killed.standard_output << killed.standard_error;
    std::vector<fs::path> journals;
    for (const auto& entry : fs::directory_iterator(base_folder() / "cache" / "logs"))
        if (entry.path().extension() == ".journal")
            journals.push_back(entry.path());
    ASSERT_EQ(journals.size(), 1u) << "the ended run left no journal";
    const std::string log = file_text(fs::path(journals[0]).replace_extension(".log"));
    EXPECT_NE(log.find("Created Smart Group"), std::string::npos) << log;

    const e2e::ProgramRun resumed = run_main_app_exe(credentials(), {"--resume", "last"});
    ASSERT_TRUE(resumed.finished) << resumed.standard_output << resumed.standard_error;
    EXPECT_NE(resumed.standard_output.find("Resuming the run of"), std::string::npos) << resumed.standard_output;
    EXPECT_NE(resumed.standard_output.find(completion_line), std::string::npos) << resumed.standard_output;

    // Nothing the ended run created was created again: every smart group and profile once.
    const Json state = simulator().state();
    std::multiset<std::string> names;
    for (const Json& group : state["smart_groups"])
        names.insert(group["name"].get<std::string>());
    for (const Json& payload : state["payloads"])
        if (payload["payload_type"] == "profile")
            names.insert(payload["name"].get<std::string>());
    for (const std::string& name : names)
        EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_FALSE(names.empty());
}

} // namespace
