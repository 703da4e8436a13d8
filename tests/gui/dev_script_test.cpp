// The window program's script hook: what it refuses before running, and a short script that
// ticks, types, switches tab and dumps the window's state.
#include "app/dev_script.h"
#include "app/main_window.h"
#include "app/upload.h"
#include "engine/base/workspace.h"
#include "support/test_support.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using test_support::TemporaryFolder;
using test_support::write_file;

namespace {

class DeveloperScriptTest : public ::testing::Test {
protected:
    // The workspace is shared by the whole process: it is pointed at the media folder of the
    // source tree for the windows built here, and put back to its defaults in TearDown so that
    // later tests do not inherit the path.
    void SetUp() override { engine::workspace().media = fs::path(ZT_SOURCE_DIR) / "media"; }
    void TearDown() override { engine::workspace() = engine::Workspace(); }

    TemporaryFolder temporary_;
};

TEST_F(DeveloperScriptTest, Load_FaultyLine_RefusedNamingTheLineButNotItsText)
{
    struct Case {
        const char* script;
        const char* reason;
    };
    const Case cases[] = {
        {"upload\nclick upload\n", "line 2: click is not an action"},
        {"fill secret hunter2\n", "line 1: fill names no field"},
        {"check macOS\n", "line 1: check needs a tab label and a pack name"},
        {"# a comment\n\npause soon\n", "line 3: pause needs a number of milliseconds"},
        {"dump\n", "line 1: dump needs an argument"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.script);
        const fs::path file = temporary_.path() / "script";
        write_file(file, test.script);
        MainWindow window(PackLists{}, {});
        DeveloperScript script(window);
        QString error;

        EXPECT_FALSE(script.load(QString::fromStdString(file.string()), &error));

        EXPECT_TRUE(error.contains(QString::fromUtf8(test.reason))) << error.toStdString();
        // A faulty line may hold a password, so the message must not quote it.
        EXPECT_FALSE(error.contains(QStringLiteral("hunter2")));
    }
}

TEST_F(DeveloperScriptTest, Run_TickTypeSwitchTabAndDump_WindowShowsItAndDumpHoldsIt)
{
    MainWindow window(PackLists{{"macos", {"Wi-Fi.zip"}}, {"reports", {"Inventory.zip", "Health.zip"}}}, {});
    window.show();
    const fs::path dump = temporary_.path() / "state.json";
    const fs::path file = temporary_.path() / "script";
    // One space ends the field name and the rest is the value, unchanged: the two spaces after
    // server leave " zt.example.org", and the password keeps its inner space.
    write_file(file, "check Reports Health.zip\n"
                     "fill server  zt.example.org\n"
                     "fill password p@ss word\n"
                     "tab Reports\n"
                     "pause 10\n"
                     "dump " + dump.string() + "\n");
    DeveloperScript script(window);
    QString error;
    ASSERT_TRUE(script.load(QString::fromStdString(file.string()), &error)) << error.toStdString();

    // The script goes on from the event loop after start returns, so the test runs a loop of its
    // own. It looks for the dump, the script's last action, every 10 ms and gives up after 10
    // seconds.
    script.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (fs::exists(dump))
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();

    ASSERT_TRUE(fs::exists(dump));
    const Json state = Json::parse(test_support::read_file(dump));
    EXPECT_EQ(state["server"], " zt.example.org");
    EXPECT_EQ(window.password_entry()->text().toStdString(), "p@ss word");
    // The whole dump is searched as text, so the password would be found under any key.
    EXPECT_EQ(state.dump().find("p@ss"), std::string::npos);
    // Tabs follow the order of the pack lists given to the window, so Reports is index 1.
    EXPECT_EQ(window.tab_control()->currentIndex(), 1);
    EXPECT_EQ(checked_names(window.tabs().at(1)), std::vector<std::string>{"Health.zip"});
    EXPECT_FALSE(state["running"].get<bool>());
    EXPECT_TRUE(state["upload_enabled"].get<bool>());
}

} // namespace
