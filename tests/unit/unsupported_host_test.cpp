// Both executables on a host that is neither macOS nor Windows: the platform identifier on one
// line and exit status 0, before any window.
#include "support/test_support.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>

namespace {

TEST(UnsupportedHost, BothExecutablesWithoutEmulation_PrintLinuxAndExitZero)
{
    for (const char* name : {"Zenthora Uploader", "main_app"}) {
        SCOPED_TRACE(name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("ZENTHORA_UPLOADER_HOST"));
        environment.remove(QStringLiteral("ZENTHORA_UPLOADER_SYSROOT"));
        // Without the offscreen platform and without a display, a window program that got as
        // far as its window would fail here instead of passing by accident.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(QStringLiteral(ZT_BINARY_DIR "/src/") + QString::fromUtf8(name), {});
        ASSERT_TRUE(program.waitForStarted(10000));
        program.closeWriteChannel();
        ASSERT_TRUE(program.waitForFinished(60000));

        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_EQ(program.readAllStandardOutput().toStdString(), "linux\n");
    }
}

TEST(UnsupportedHost, UnknownEmulatedHost_TreatedAsUnsupported)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZENTHORA_UPLOADER_HOST"), QStringLiteral("beos"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ZT_BINARY_DIR "/src/main_app"), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    program.closeWriteChannel();
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), "linux\n");
}

} // namespace
