/*
 * Builds the scripts that drive the window program and checks the dumps, files and server objects
 * that result. File and name lists are sorted, so comparisons do not hang on the order of a
 * directory or of the server's tables. The question test compares the request count and the log
 * files from before and after a cancelled upload. The two-pack functions describe one upload from
 * its packs to its results, so a change of pack in one of them has to be carried into the others.
 */
#include "support/window_e2e.h"

#include "common/path_text.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace e2e {

// The added newlines let the first and last lines match as well, and keep part of a line from
// matching: in the log "a\nbc", "bc" is found but "b" is not.
bool has_line(const std::string& log, const std::string& line)
{
    return ("\n" + log + "\n").find("\n" + line + "\n") != std::string::npos;
}

// Duplicates stay in the list, so comparing it with the expected names also shows an object that
// was created twice.
std::vector<std::string> names_in(const Json& objects, const char* key)
{
    std::vector<std::string> names;
    for (const Json& object : objects)
        names.push_back(object.at(key).get<std::string>());
    std::sort(names.begin(), names.end());
    return names;
}

// Directory iteration has no specified order; sorting is what lets two listings of one folder be
// compared with ==. Subfolders are listed but not entered.
std::vector<fs::path> files_in(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder, missing))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> file_names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::path& file : files_in(folder))
        names.push_back(file_name_utf8(file));
    return names;
}

// With the older picture gone, finding the file after a run proves that this run made it. Removing
// a picture that is not there is no error.
fs::path fresh_picture(std::string_view picture_folder, std::string_view name)
{
    const fs::path folder = fs::path(ZT_BINARY_DIR) / picture_folder;
    fs::create_directories(folder);
    const fs::path picture = folder / name;
    fs::remove(picture);
    return picture;
}

void expect_idle(const Json& dump)
{
    EXPECT_FALSE(dump["running"].get<bool>());
    EXPECT_TRUE(dump["upload_enabled"].get<bool>());
}

SimulatorSetup failing_profile_upload()
{
    SimulatorSetup setup;
    setup.seed = read_json(samples_folder() / "seed" / "clashes.json");
    setup.faults = Json{
        {"rules", Json::array({{{"method", "POST"}, {"path", "/api/payloads/v1/apple-profiles"}, {"status", 500}}})}};
    return setup;
}

// The stream is a temporary that closes at the end of the statement, so the script is completely
// written before anything runs it. The rest comes last, to act on a window already ticked and
// filled in.
void WindowQuestionTest::write_script(const fs::path& script, const std::string& rest) const
{
    std::ofstream(script) << ticks_ << fill_details_script() << rest;
}

// Needs a running simulator and an earlier run that left exactly two files in cache/logs. A failed
// ASSERT leaves only this function; the calling test goes on.
void WindowQuestionTest::expect_cancel_sends_nothing(std::string_view picture_name)
{
    const fs::path logs = base_folder() / "cache" / "logs";
    const std::vector<fs::path> files_before = files_in(logs);
    ASSERT_EQ(files_before.size(), 2u) << "the earlier run's log and record";
    const std::size_t requests_before = simulator().requests().size();

    const fs::path picture = fresh_picture("e2e-screenshots", picture_name);
    const fs::path dump = work_folder() / "window.json";
    const fs::path script = work_folder() / "question.script";
    // The picture and the answer are set before "upload", the step that brings up the question.
    write_script(script, "dialog-screenshot " + path_to_utf8(picture) + "\nanswer Cancel\nupload\ndump " +
                             path_to_utf8(dump) + "\nquit\n");
    const ProgramRun cancelled = run_window_script(script);
    ASSERT_TRUE(cancelled.finished) << cancelled.standard_error;
    ASSERT_EQ(cancelled.exit_code, 0) << "the question was not asked: " << cancelled.standard_error;

    EXPECT_TRUE(fs::exists(picture));
    expect_idle(read_json(dump));
    // Compared with the earlier count and not with zero, because the log may already hold the
    // earlier run's requests.
    EXPECT_EQ(simulator().requests().size(), requests_before) << "a cancelled Upload sent a request";
    EXPECT_EQ(files_in(logs), files_before) << "a cancelled Upload left a run's files";
}

// The list is static, so the returned reference stays valid after the call.
const std::vector<std::pair<std::string, std::string>>& two_pack_upload_cache()
{
    static const std::vector<std::pair<std::string, std::string>> packs = {
        {"ios", "iOS Wi-Fi Onboarding"},
        {"android", "Android Fleet Inventory"},
        {"macos", "macOS Accessibility Defaults"},
    };
    return packs;
}

// Waiting for idle comes before the dump, which would otherwise catch the upload still under way.
std::string upload_and_dump_at_end_dialog(const std::filesystem::path& dump)
{
    return "upload\nwait-idle\npause 300\ndump " + path_to_utf8(dump) + "\nanswer Close\npause 300\nquit\n";
}

// In a "check" line the first word is the tab and the rest is the file name, spaces included. The
// script ends at "upload" with no "quit", so what should follow has to be appended.
std::string two_pack_upload_script(const Credentials& account)
{
    return "check iOS iOS Wi-Fi Onboarding.zip\n"
           "check Android Android Fleet Inventory.zip\n"
           "tab Android\n"
           "fill password " + account.admin_password + "\n"
           "fill token " + account.token + "\n"
           "upload\n";
}

void expect_opened_with_recent_server(const Json& opened, const Credentials& account)
{
    EXPECT_EQ(opened["server"], account.server);
    EXPECT_EQ(opened["admin"], account.admin_user);
    EXPECT_FALSE(opened["busy_visible"].get<bool>());
}

// The pack lines include their four leading spaces, which a whole-line match such as has_line()
// needs.
std::vector<std::string> two_pack_upload_log_lines(const Credentials& account)
{
    return {"Server Name: " + account.server, "Collection packs downloaded:", "    iOS Wi-Fi Onboarding.zip",
            "    Android Fleet Inventory.zip", std::string(completion_line)};
}

// names_in() sorts what the server holds, so the expected names must be written in sorted order
// too.
void expect_two_pack_upload_objects(const Json& state)
{
    EXPECT_EQ(names_in(state["custom_fields"], "field_name"),
              (std::vector<std::string>{"cf_play_status", "cf_wifi_profile_version"}));
    EXPECT_EQ(names_in(state["smart_groups"], "name"),
              (std::vector<std::string>{"Android - managed Play account missing", "iOS - Wi-Fi profile missing"}));
    EXPECT_EQ(state["payloads"].size(), 2u);
    for (const Json& payload : state["payloads"])
        EXPECT_EQ(payload["payload_type"], "profile") << payload.dump();
    // An ASSERT, because the next line reads the first element, which an empty list does not have.
    ASSERT_EQ(state["query_groups"].size(), 1u);
    EXPECT_EQ(state["query_groups"][0]["name"], "Android Fleet Inventory");
    EXPECT_EQ(names_in(state["queries"], "name"),
              (std::vector<std::string>{"Security patch level", "Storage encryption"}));
    EXPECT_EQ(state["model_updates"].size(), 1u);
}

} // namespace e2e
