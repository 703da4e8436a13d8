// What the end-to-end tests of the window program share: the lines they look for, the files and
// pictures they leave and read, the state a window dump shows when idle, the server that fails
// every profile upload, and the two-pack upload that the window test under the macOS emulation
// and the one of the Windows zip under Wine both make.
#pragma once

#include "support/e2e_fixture.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

// Whether line stands in log as a whole line.
bool has_line(const std::string& log, const std::string& line);

// The key's text of every object, sorted.
std::vector<std::string> names_in(const Json& objects, const char* key);

// The entries of folder, sorted; none when it is missing.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder);
// The names of the entries of folder, sorted.
std::vector<std::string> file_names_in(const std::filesystem::path& folder);

// Where a test leaves a picture in the build folder's picture_folder (e2e-screenshots,
// wine-screenshots): the folder made, an older picture of that name removed.
std::filesystem::path fresh_picture(std::string_view picture_folder, std::string_view name);

// A window dump of a window with no run going on and Upload enabled.
void expect_idle(const Json& dump);

// The clashes seed, and a server that answers every profile upload with 500.
SimulatorSetup failing_profile_upload();

// The window's question before a run (second copies, resume) over packs that an earlier run of
// main_app left its log and record for.
class WindowQuestionTest : public EndToEndTest {
protected:
    // ticks: the script's "check" lines of the packs that run took.
    explicit WindowQuestionTest(std::string ticks) : ticks_(std::move(ticks)) {}

    // A window script that ticks the same packs and types the same details, then rest.
    void write_script(const std::filesystem::path& script, const std::string& rest) const;

    // Upload in the window, its question pictured (e2e-screenshots/<picture_name>) and answered
    // Cancel: the question was asked, the window is idle after it, no request was sent and no
    // run's files were left in cache/logs.
    void expect_cancel_sends_nothing(std::string_view picture_name);

private:
    std::string ticks_;
};

// A window script's last lines: Upload, the run's end awaited, the window (its end dialog open)
// dumped to dump, the dialog closed and the window quit.
std::string upload_and_dump_at_end_dialog(const std::filesystem::path& dump);

// The two-pack upload: iOS Wi-Fi Onboarding and Android Fleet Inventory ticked on their tabs,
// macOS Accessibility Defaults shown and left unticked.
const std::vector<std::pair<std::string, std::string>>& two_pack_upload_cache(); // category, pack
// The script lines that tick the two packs, go to the Android tab, type the password and the
// token (the server and the Admin user come from the recent server) and press Upload.
std::string two_pack_upload_script(const Credentials& account);
// The dump of the window as it opened: the recent server's address and Admin user, not busy.
void expect_opened_with_recent_server(const Json& opened, const Credentials& account);
// Lines the log view holds after the upload: the server, the packs and the completion line.
std::vector<std::string> two_pack_upload_log_lines(const Credentials& account);
// What the server holds after the upload: the packs' custom fields, smart groups, two profiles,
// one query group and its queries, and one model update.
void expect_two_pack_upload_objects(const Json& state);

} // namespace e2e
