// A program put where its user cannot write (C:\Program Files, a read-only share) says so before
// it asks for or checks anything, from the console and from the window's Upload: the folder it
// cannot write, where to put the program instead, and that nothing was sent. The folder is made
// read-only by a read-only bind mount inside the test's own mount namespace (as root,
// permission bits alone would not stop a write).
#include "support/e2e_fixture.h"
#include "support/fault_run.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::Host;

// Which folder is read-only, relative to the base folder ("" for the base folder itself), and
// the folder the program must name.
struct ReadOnlyCase {
    std::string name;
    Host host;
    std::string read_only;
    std::string named;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out)
{
    *out << c.name;
}

bool mount_command(const QStringList& arguments, std::string& output)
{
    QProcess mount;
    mount.setProcessChannelMode(QProcess::MergedChannels);
    mount.start(QStringLiteral("mount"), arguments);
    const bool done = mount.waitForFinished(20000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
    output = mount.readAll().toStdString();
    return done;
}

class UnwritableBaseEndToEnd : public e2e::EndToEndTest, public ::testing::WithParamInterface<ReadOnlyCase> {
protected:
    void make_read_only(const fs::path& folder)
    {
        fs::create_directories(folder);
        const QString path = QString::fromStdString(folder.string());
        std::string output;
        ASSERT_TRUE(mount_command({QStringLiteral("--bind"), path, path}, output)) << output;
        mounted_.push_back(folder);
        ASSERT_TRUE(mount_command({QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), path, path}, output))
            << output;
    }

    void TearDown() override
    {
        for (auto folder = mounted_.rbegin(); folder != mounted_.rend(); ++folder) {
            QProcess umount;
            umount.start(QStringLiteral("umount"), {QString::fromStdString(folder->string())});
            umount.waitForFinished(20000);
        }
        EndToEndTest::TearDown();
    }

    std::vector<fs::path> mounted_;
};

TEST_P(UnwritableBaseEndToEnd, MainApp_SaysWhereToPutTheProgramBeforeAskingOrSendingAnything)
{
    const ReadOnlyCase& c = GetParam();
    start_simulator();
    install_program(c.host);
    place_sample_pack(e2e::host_name(c.host), c.host == Host::macos ? "macOS Security Essentials"
                                                                     : "Windows Endpoint Baseline");
    stage_cached_packs();
    const auto downloads = e2e::snapshot(downloads_folder());
    ASSERT_NO_FATAL_FAILURE(make_read_only(base_folder() / c.read_only));

    const e2e::ProgramRun run = run_main_app();

    ASSERT_TRUE(run.finished) << run.standard_output;
    EXPECT_EQ(run.exit_code, 1) << run.standard_output << run.standard_error;
    const fs::path named = base_folder() / c.named;
    EXPECT_NE(run.standard_output.find("The folder " + named.string() + " cannot be written ("), std::string::npos)
        << run.standard_output;
    EXPECT_NE(run.standard_output.find("the program keeps its packs, logs and dashboards in " + base_folder().string()),
              std::string::npos)
        << run.standard_output;
    const std::string instead = c.host == Host::windows ? "Move the program's folder " + program_folder().string() +
                                                              " to a folder you can write"
                                                        : "Move Zenthora Uploader to a folder you can write";
    EXPECT_NE(run.standard_output.find(instead), std::string::npos) << run.standard_output;
    EXPECT_NE(run.standard_output.find("Nothing was emptied or sent."), std::string::npos) << run.standard_output;
    // Nothing asked, nothing checked, nothing sent: not even the token check.
    EXPECT_EQ(run.standard_output.find("Server DNS:"), std::string::npos) << run.standard_output;
    EXPECT_TRUE(simulator().requests().empty()) << simulator().requests().size() << " requests reached the server";
    EXPECT_EQ(e2e::snapshot(downloads_folder()), downloads) << "downloads changed";
}

TEST_P(UnwritableBaseEndToEnd, Window_UploadSaysWhereToPutTheProgramAndSendsNothing)
{
    const ReadOnlyCase& c = GetParam();
    start_simulator();
    install_program(c.host);
    place_sample_pack(e2e::host_name(c.host), c.host == Host::macos ? "macOS Security Essentials"
                                                                     : "Windows Endpoint Baseline");
    ASSERT_NO_FATAL_FAILURE(make_read_only(base_folder() / c.read_only));
    const fs::path dump = work_folder() / "window.json";
    const fs::path script = work_folder() / "upload.script";
    std::ofstream(script) << fill_details_script() << "upload\nwait-log cannot be written\ndump " << dump.string()
                          << "\nquit\n";

    const e2e::ProgramRun window = run_window_script(script);

    ASSERT_TRUE(window.finished) << window.standard_error;
    EXPECT_EQ(window.exit_code, 0) << window.standard_error;
    const std::string log = e2e::read_json(dump)["log"].get<std::string>();
    EXPECT_NE(log.find("The folder " + (base_folder() / c.named).string() + " cannot be written ("), std::string::npos)
        << log;
    EXPECT_NE(log.find("Nothing was emptied or sent."), std::string::npos) << log;
    EXPECT_TRUE(simulator().requests().empty()) << simulator().requests().size() << " requests reached the server";
}

INSTANTIATE_TEST_SUITE_P(
    ReadOnly, UnwritableBaseEndToEnd,
    ::testing::Values(ReadOnlyCase{"MacosBaseFolder", Host::macos, "", "cache"},
                      ReadOnlyCase{"WindowsProgramFolder", Host::windows, "", "cache"},
                      // The others can be written: the one that cannot is found all the same.
                      ReadOnlyCase{"WindowsDownloadsOnly", Host::windows, "downloads", "downloads"},
                      ReadOnlyCase{"MacosLogsOnly", Host::macos, "cache/logs", "cache/logs"}),
    [](const ::testing::TestParamInfo<ReadOnlyCase>& info) { return info.param.name; });

} // namespace
