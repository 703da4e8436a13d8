// The folder build that `cmake --install` lays out, started as a user would start it.
#include "support/test_support.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using test_support::TemporaryFolder;
using test_support::write_file;

namespace {

// Installs the build into a temporary folder, starts the installed window program as a separate
// process and judges it by exit code, printed text and rendered picture. SetUp does the groundwork
// for each test: it calls cmake through run() and plants one pack in each of two cache folders.
// The tests then start the program with an environment from emulating(), and a Finished carries
// the result back to the assertions.
struct Finished {
    int exit_code = -1;
    std::string output;
};

// Waits up to two minutes. A program that cannot start, takes too long or crashes gives the
// default Finished, with exit code -1 and no output, so a check for exit code 0 fails.
Finished run(const fs::path& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(program.string()), arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput().toStdString()};
}

// Installs the build into T/Zenthora Uploader, with a pack cache in T beside the program folder.
class InstalledFolderBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Symbolic links are resolved first, because the tests compare these paths with the text
        // the program prints.
        root_ = fs::canonical(temporary_.path());
        program_folder_ = root_ / "Zenthora Uploader";
        const Finished install = run("cmake", {QStringLiteral("--install"), QStringLiteral(ZT_BINARY_DIR),
                                               QStringLiteral("--prefix"), QString::fromStdString(program_folder_.string())},
                                     QProcessEnvironment::systemEnvironment());
        ASSERT_EQ(install.exit_code, 0) << install.output;
        write_file(root_ / "cache/macos/Wi-Fi.zip", "pack");
        // The two packs differ in name, so the tab line in the output tells which cache folder was
        // read.
        write_file(program_folder_ / "cache/macos/Wrong place.zip", "pack");
    }

    QProcessEnvironment emulating(const char* host) const
    {
        // Starting from the system environment keeps settings such as PATH for the child; the
        // inserts change this copy, not the test's own environment.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZENTHORA_UPLOADER_HOST"), QString::fromUtf8(host));
        environment.insert(QStringLiteral("ZENTHORA_UPLOADER_SYSROOT"), QString::fromStdString((root_ / "sysroot").string()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }
    fs::path window_program() const { return program_folder_ / "Zenthora Uploader"; }

    TemporaryFolder temporary_;
    fs::path root_;
    fs::path program_folder_;
};

TEST_F(InstalledFolderBuild, Install_LaysOutExecutablesAndResources)
{
    for (const char* relative : {"Zenthora Uploader", "main_app", "_internal/templates/deployment.json",
                                 "_internal/media/ztadmin64X64.png"}) {
        EXPECT_TRUE(fs::is_regular_file(program_folder_ / relative)) << relative;
    }
}

TEST_F(InstalledFolderBuild, WindowProgramOnMacos_FindsImageInInternalAndCacheAboveProgramFolder)
{
    const Finished started = run(window_program(), {QStringLiteral("--print-folders")}, emulating("macos"));
    ASSERT_EQ(started.exit_code, 0) << started.output;
    const std::string internal = (program_folder_ / "_internal").string();
    EXPECT_NE(started.output.find("resource folder: " + internal + "\n"), std::string::npos) << started.output;
    // The line break in the searched text matters: without it the program folder would match as
    // well, since its path begins with root_.
    EXPECT_NE(started.output.find("base folder: " + root_.string() + "\n"), std::string::npos) << started.output;
    EXPECT_NE(started.output.find("image: " + internal + "/media/ztadmin64X64.png (shown)\n"), std::string::npos)
        << started.output;
    EXPECT_NE(started.output.find("tab macOS: Wi-Fi.zip\n"), std::string::npos) << started.output;
}

TEST_F(InstalledFolderBuild, WindowProgramOnWindows_CacheInsideProgramFolder)
{
    const Finished started = run(window_program(), {QStringLiteral("--print-folders")}, emulating("windows"));
    ASSERT_EQ(started.exit_code, 0) << started.output;
    EXPECT_NE(started.output.find("base folder: " + program_folder_.string() + "\n"), std::string::npos)
        << started.output;
    EXPECT_NE(started.output.find("tab macOS: Wrong place.zip\n"), std::string::npos) << started.output;
}

TEST_F(InstalledFolderBuild, ScreenshotOption_RendersTheWindowOffscreen)
{
    const fs::path picture = root_ / "window.png";
    const Finished started = run(window_program(),
                                 {QStringLiteral("--screenshot"), QString::fromStdString(picture.string())},
                                 emulating("macos"));
    ASSERT_EQ(started.exit_code, 0) << started.output;
    const QImage image(QString::fromStdString(picture.string()));
    // Has to hold before the size is read: a picture that is missing or unreadable loads as a null
    // image.
    ASSERT_FALSE(image.isNull());
    // Dividing by the pixel ratio compares logical width, so 2100 pixels at a ratio of 2 count as
    // 1050.
    EXPECT_EQ(image.width() / image.devicePixelRatio(), 1050);
    EXPECT_GE(image.height() / image.devicePixelRatio(), 400);
}

} // namespace
