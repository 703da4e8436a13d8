// The per-user installer as an administrator without rights uses it, under Wine: a silent
// install (/S) lands in the user's own programs folder with the release's resources, readme and
// licences, a Start-menu entry for the window program and an entry in the user's Apps list; the
// installed main_app.exe uploads a pack from there, its folder being the base folder; and the
// silent uninstall removes the program, its entry and its shortcut, and keeps the user's cache.
#include "support/fault_run.h"
#include "support/test_support.h"
#include "support/wine_fixture.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string uninstall_key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zenthora Uploader";

// UTF-16LE bytes of an ASCII text, as a shortcut keeps its paths.
std::string utf16(const std::string& text)
{
    std::string wide;
    for (const char letter : text) {
        wide += letter;
        wide += '\0';
    }
    return wide;
}

class InstallerUnderWine : public wine::WineTest {
protected:
    void SetUp() override
    {
        WineTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!fs::exists(ZT_WINDOWS_INSTALLER))
            GTEST_SKIP() << "No Windows installer at " << ZT_WINDOWS_INSTALLER << ": scripts/build-windows.sh builds it.";
    }

    // The prefix's user folder (drive_c/users/<the user>).
    fs::path user_folder() const
    {
        for (const auto& entry : fs::directory_iterator(drive_c() / "users"))
            if (entry.is_directory() && entry.path().filename() != "Public" && fs::exists(entry.path() / "AppData"))
                return entry.path();
        return {};
    }
    fs::path installed() const { return user_folder() / "AppData" / "Local" / "Programs" / "Zenthora Uploader"; }
    fs::path shortcut() const
    {
        return user_folder() / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
               "Zenthora Uploader.lnk";
    }

    // reg.exe's listing of the Apps list entry; nothing when there is none.
    std::optional<std::string> apps_list_entry()
    {
        const e2e::ProgramRun query = run_windows("reg", {"query", uninstall_key});
        if (!query.finished || query.exit_code != 0)
            return std::nullopt;
        return query.standard_output;
    }

    // scripts/tools/check-windows-release.sh on a folder: its output, empty when it passed.
    static std::string release_problems(const fs::path& folder)
    {
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(QStringLiteral(ZT_WINDOWS_RELEASE_CHECK),
                    {QString::fromStdString(folder.string()), QStringLiteral(ZT_PROJECT_VERSION)});
        const bool ran = check.waitForFinished(120000);
        const std::string output = check.readAll().toStdString();
        return ran && check.exitCode() == 0 ? std::string() : "the check failed:\n" + output;
    }
};

TEST_F(InstallerUnderWine, SilentInstall_StartMenuEntryUploadThenSilentUninstallKeepsTheCache)
{
    start_simulator();

    const e2e::ProgramRun install = run_windows(wine::z_drive_path(ZT_WINDOWS_INSTALLER), {"/S"});
    ASSERT_TRUE(install.finished);
    EXPECT_EQ(install.exit_code, 0) << install.standard_output << install.standard_error;
    wait_for_windows_programs();

    // Into the user's own programs folder, with what the zip holds.
    ASSERT_FALSE(user_folder().empty());
    ASSERT_TRUE(fs::is_regular_file(installed() / "main_app.exe")) << installed();
    EXPECT_TRUE(fs::is_regular_file(installed() / "_internal" / "templates" / "deployment.json"));
    EXPECT_EQ(release_problems(installed()), "");

    // The Start-menu entry starts the window program, in its folder.
    ASSERT_TRUE(fs::is_regular_file(shortcut())) << shortcut();
    const std::string link = test_support::read_file(shortcut());
    const std::string target = windows_path(installed() / "Zenthora Uploader.exe");
    EXPECT_TRUE(link.find(target) != std::string::npos || link.find(utf16(target)) != std::string::npos)
        << "the shortcut does not lead to " << target;

    // The Apps list entry, in the user's own registry.
    const std::optional<std::string> entry = apps_list_entry();
    ASSERT_TRUE(entry) << "no " << uninstall_key;
    for (const std::string& value : std::vector<std::string>
         {std::string("DisplayName    REG_SZ    Zenthora Uploader"), std::string("DisplayVersion    REG_SZ    ") + ZT_PROJECT_VERSION,
          "InstallLocation    REG_SZ    " + windows_path(installed()),
          "UninstallString    REG_SZ    \"" + windows_path(installed() / "Uninstall.exe") + "\""})
        EXPECT_NE(entry->find(value), std::string::npos) << value << " not in\n" << *entry;

    // The installed program uploads; its folder is the base folder.
    use_folders(e2e::Host::windows, installed(), installed(), prefix());
    install_windows_admin_tool(installed());
    place_sample_pack("windows", "Windows Endpoint Baseline");
    stage_cached_packs();
    const e2e::ProgramRun run = run_main_app_exe(credentials());
    ASSERT_TRUE(run.finished) << run.standard_output << run.standard_error;
    EXPECT_EQ(run.exit_code, 0) << run.standard_output << run.standard_error;
    EXPECT_NE(run.standard_output.find("COMPLETED"), std::string::npos) << run.standard_output;
    const std::vector<Json> requests = simulator().requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](const Json& request) { return request.value("method", "") == "POST"; }))
        << "nothing was created on the server";
    const auto logs = e2e::snapshot(installed() / "cache" / "logs");
    EXPECT_FALSE(logs.empty()) << "no run files in " << installed() / "cache" / "logs";

    const e2e::ProgramRun uninstall = run_windows(windows_path(installed() / "Uninstall.exe"), {"/S"});
    ASSERT_TRUE(uninstall.finished);
    EXPECT_EQ(uninstall.exit_code, 0) << uninstall.standard_output << uninstall.standard_error;
    wait_for_windows_programs();

    // The program is gone, and so are its entry, its shortcut and the run's working copies ...
    for (const char* removed : {"main_app.exe", "Zenthora Uploader.exe", "Qt6Core.dll", "Uninstall.exe", "README.txt",
                                "licences", "_internal", "platforms", "downloads", "extracted"})
        EXPECT_FALSE(fs::exists(installed() / removed)) << removed << " is still there";
    EXPECT_FALSE(fs::exists(shortcut()));
    EXPECT_FALSE(apps_list_entry()) << *apps_list_entry();
    // ... and the user's cache is kept as it was: the packs and the run's log and record.
    EXPECT_TRUE(fs::is_regular_file(installed() / "cache" / "windows" / "Windows Endpoint Baseline.zip"));
    EXPECT_EQ(e2e::snapshot(installed() / "cache" / "logs"), logs);
}

} // namespace
