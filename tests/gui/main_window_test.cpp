// The main window under the offscreen platform: tabs, form, recent servers, Select/Deselect
// All, the welcome lines and the fixed parts of the layout.
#include "app/main_window.h"
#include "engine/base/workspace.h"
#include "modules/zenthora_admin.h"
#include "support/test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using test_support::TemporaryFolder;
using test_support::write_file;

namespace {

// A list of one saved server. Its address and name make up the entry text "zt.example.org -
// admin".
const Json one_server = Json::parse(R"([{"rsAddr": "zt.example.org", "rsName": "admin", "rsPort": 443}])");

// Reads column 0 from top to bottom, so comparing the result with a list checks the order and
// number of rows as well as their texts.
std::vector<std::string> row_texts(const QTreeWidget* tree)
{
    std::vector<std::string> texts;
    for (int row = 0; row < tree->topLevelItemCount(); ++row)
        texts.push_back(tree->topLevelItem(row)->text(0).toStdString());
    return texts;
}

// Gives one state per top-level row, so comparing whole vectors also catches a missing or extra
// row.
std::vector<Qt::CheckState> check_states(const QTreeWidget* tree)
{
    std::vector<Qt::CheckState> states;
    for (int row = 0; row < tree->topLevelItemCount(); ++row)
        states.push_back(tree->topLevelItem(row)->checkState(0));
    return states;
}

// Checks the given rows and leaves the others as they are. Each index must be an existing row,
// because topLevelItem returns null outside the range.
void check_rows(QTreeWidget* tree, std::initializer_list<int> rows)
{
    for (int row : rows)
        tree->topLevelItem(row)->setCheckState(0, Qt::Checked);
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { engine::workspace().media = fs::path(ZT_SOURCE_DIR) / "media"; }
    void TearDown() override { engine::workspace() = engine::Workspace(); }
};

TEST_F(MainWindowTest, Tabs_ThreeCategories_CreatedInTableOrderWithRowsUnchecked)
{
    // The lists are given out of tab order and tvos has no packs: the tabs come out as macOS, iOS
    // and Reports, with none for tvos.
    const PackLists packs = {
        {"reports", {"Inventory.zip"}},
        {"ios", {"Passcode.zip", "App Store.zip"}},
        {"macos", {"Wi-Fi.zip", "Printers.zip", "FileVault.zip"}},
        {"tvos", {}},
    };
    MainWindow window(packs, {});

    // Both counts are asserted because the loop below indexes three tabs without checking again.
    ASSERT_EQ(window.tabs().size(), 3u);
    ASSERT_EQ(window.tab_control()->count(), 3);
    const std::pair<const char*, const char*> expected_tabs[] = {{"macOS", "macos"}, {"iOS", "ios"}, {"Reports", "reports"}};
    for (int index = 0; index < 3; ++index) {
        const MainWindow::Tab& tab = window.tabs()[static_cast<std::size_t>(index)];
        SCOPED_TRACE(expected_tabs[index].first);
        EXPECT_EQ(window.tab_control()->tabText(index).toStdString(), expected_tabs[index].first);
        EXPECT_EQ(tab.label.toStdString(), expected_tabs[index].first);
        EXPECT_EQ(tab.key, expected_tabs[index].second);
        EXPECT_EQ(tab.names, packs.at(tab.key));
        // The names keep the order they were given in: "Passcode.zip" stays ahead of "App
        // Store.zip", so no sorting takes place.
        EXPECT_EQ(row_texts(tab.tree), tab.names);
        EXPECT_EQ(check_states(tab.tree), std::vector<Qt::CheckState>(tab.names.size(), Qt::Unchecked));
        EXPECT_TRUE(checked_names(tab).empty());
    }
}

TEST_F(MainWindowTest, Tabs_FromTheCacheOnEmulatedMacos_ListedInFileSystemOrder)
{
    TemporaryFolder base;
    qputenv("ZENTHORA_UPLOADER_SYSROOT", QByteArray::fromStdString(base.path().string()));
    zenthora_admin::state().os_type = "macos";
    engine::workspace().cache = base.path() / "cache";
    write_file(base.path() / "cache/windows/Defender.zip", "");
    write_file(base.path() / "cache/windows/Edge.ZIP", "");
    write_file(base.path() / "cache/android/Kiosk.zip", "");

    MainWindow window;

    qunsetenv("ZENTHORA_UPLOADER_SYSROOT");
    zenthora_admin::state().os_type.clear();
    ASSERT_EQ(window.tabs().size(), 2u);
    EXPECT_EQ(window.tabs()[0].label.toStdString(), "Windows");
    EXPECT_EQ(window.tabs()[0].names, std::vector<std::string>{"Defender.zip"});
    EXPECT_EQ(window.tabs()[1].label.toStdString(), "Android");
    EXPECT_EQ(window.recent_servers(), nullptr);
}

// With no tabs there is no current tree, so the click has to cope with having nothing to check.
TEST_F(MainWindowTest, Tabs_EmptyCache_NoTabsAndSelectAllDoesNothing)
{
    MainWindow window(PackLists{}, {});
    EXPECT_EQ(window.tab_control()->count(), 0);
    window.select_all_button()->click();
    EXPECT_EQ(window.tab_control()->count(), 0);
}

TEST_F(MainWindowTest, Tree_MorePacksThanRows_TenRowsShownRestReachedByScrolling)
{
    std::vector<std::string> names;
    // Fourteen packs make rows 0 to 13: rows 0 to 9 fit, and 10 to 13 are reached by scrolling.
    for (int i = 0; i < 14; ++i)
        names.push_back("pack" + std::to_string(i) + ".zip");
    MainWindow window({{"macos", names}}, {});
    // Item rectangles depend on the layout, so the window is shown and its events are processed
    // before any are measured.
    window.show();
    QApplication::processEvents();

    QTreeWidget* tree = window.tabs().front().tree;
    EXPECT_EQ(tree->width(), 300);
    EXPECT_TRUE(tree->isHeaderHidden());
    EXPECT_EQ(tree->columnCount(), 1);
    EXPECT_EQ(tree->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // One copy serves both before and after scrolling, because visualItemRect answers in viewport
    // coordinates and the viewport itself does not move.
    const QRect viewport = tree->viewport()->rect();
    EXPECT_TRUE(viewport.contains(tree->visualItemRect(tree->topLevelItem(9))));
    // Testing for no overlap is stricter than testing that the row is not fully contained: not
    // even a sliver of the eleventh row may show.
    EXPECT_FALSE(viewport.intersects(tree->visualItemRect(tree->topLevelItem(10))));

    tree->scrollToItem(tree->topLevelItem(13));
    EXPECT_TRUE(viewport.contains(tree->visualItemRect(tree->topLevelItem(13))));
}

// The window is neither shown nor given events here, so the constructor itself must select the
// server and fill in the fields. The password stays empty because it is not taken from the list.
TEST_F(MainWindowTest, RecentServer_OneServer_FieldsFilledAsSoonAsTheWindowOpens)
{
    MainWindow window(PackLists{}, one_server.get<std::vector<Json>>());

    ASSERT_NE(window.recent_servers(), nullptr);
    EXPECT_TRUE(window.recent_servers()->isEditable());
    EXPECT_EQ(window.recent_servers()->count(), 1);
    EXPECT_EQ(window.recent_servers()->currentText().toStdString(), "zt.example.org - admin");
    EXPECT_EQ(window.server_dns_entry()->text().toStdString(), "zt.example.org");
    EXPECT_EQ(window.admin_entry()->text().toStdString(), "admin");
    EXPECT_TRUE(window.password_entry()->text().isEmpty());

    // findChildren searches all levels of the window, so the prompt is found whichever layout or
    // container holds it.
    const auto labels = window.findChildren<QLabel*>();
    const bool has_prompt = std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
        return label->text() == QStringLiteral("Please enter server details:");
    });
    EXPECT_TRUE(has_prompt);
}

TEST_F(MainWindowTest, RecentServer_AdministratorNameWithSeparator_StopsAtTheSeparator)
{
    const auto servers = Json::parse(R"([{"rsAddr": "10.0.0.5", "rsName": "Jane - Ops", "rsPort": 8443}])");
    MainWindow window(PackLists{}, servers.get<std::vector<Json>>());
    EXPECT_EQ(window.recent_servers()->currentText().toStdString(), "10.0.0.5 - Jane - Ops");
    EXPECT_EQ(window.server_dns_entry()->text().toStdString(), "10.0.0.5");
    EXPECT_EQ(window.admin_entry()->text().toStdString(), "Jane");
}

TEST_F(MainWindowTest, RecentServer_PickFromList_CopiesServerAndNameOnly)
{
    const auto servers = Json::parse(R"([
      {"rsAddr": "first.example.org", "rsName": "one", "rsPort": 443},
      {"rsAddr": "second.example.org", "rsName": "two", "rsPort": 443}])");
    MainWindow window(PackLists{}, servers.get<std::vector<Json>>());
    window.password_entry()->setText(QStringLiteral("secret"));
    window.token_entry()->setText(QStringLiteral("token"));
    // A name typed by hand is overwritten by the pick, whereas the password and token set above
    // must survive it.
    window.admin_entry()->setText(QStringLiteral("typed by hand"));

    // Changing the index from code does not make QComboBox emit activated, so the form still shows
    // the first server.
    window.recent_servers()->setCurrentIndex(1);
    EXPECT_EQ(window.server_dns_entry()->text().toStdString(), "first.example.org"); // not picked yet
    // Qt emits activated when a user picks an entry; emitting it here takes the place of that
    // pick.
    Q_EMIT window.recent_servers()->activated(1);

    EXPECT_EQ(window.server_dns_entry()->text().toStdString(), "second.example.org");
    EXPECT_EQ(window.admin_entry()->text().toStdString(), "two");
    EXPECT_EQ(window.password_entry()->text().toStdString(), "secret");
    EXPECT_EQ(window.token_entry()->text().toStdString(), "token");
}

// Return confirms what was typed as picking confirms a value: the form then holds the server the
// box shows, which is the one the run uses. The list keeps only what the Admin application recorded.
TEST_F(MainWindowTest, RecentServer_ReturnAfterTyping_CopiedIntoTheFormListUnchanged)
{
    MainWindow window(PackLists{}, one_server.get<std::vector<Json>>());
    QComboBox* box = window.recent_servers();
    ASSERT_NE(box, nullptr);
    QLineEdit* typing = box->lineEdit();
    typing->selectAll();
    for (const QChar letter : QStringLiteral("typed.example.org - someone")) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(typing, &key);
    }
    ASSERT_EQ(box->currentText().toStdString(), "typed.example.org - someone");

    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(typing, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(typing, &release);

    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(box->itemText(0).toStdString(), "zt.example.org - admin");
    EXPECT_EQ(window.server_dns_entry()->text().toStdString(), "typed.example.org");
    EXPECT_EQ(window.admin_entry()->text().toStdString(), "someone");
}

TEST_F(MainWindowTest, RecentServer_NoServers_NoComboBoxAndNoPrompt)
{
    MainWindow window(PackLists{}, {});
    EXPECT_EQ(window.recent_servers(), nullptr);
    // Looks for combo boxes of any kind in the window, so one that exists but is not returned by
    // recent_servers would be caught too.
    EXPECT_TRUE(window.findChildren<QComboBox*>().isEmpty());
    for (const QLabel* label : window.findChildren<QLabel*>())
        EXPECT_NE(label->text(), QStringLiteral("Please enter server details:"));
}

// The first click finds one of three rows checked and clears them all; the second finds none
// checked and checks all three. The other tab has a checked row of its own, which shows that
// neither click reaches it.
TEST_F(MainWindowTest, SelectAll_PartlyCheckedTab_UnchecksThenChecksOnlyTheShownTab)
{
    MainWindow window({{"macos", {"a.zip", "b.zip", "c.zip"}}, {"windows", {"d.zip", "e.zip"}}}, {});
    QTreeWidget* macos = window.tabs()[0].tree;
    QTreeWidget* windows = window.tabs()[1].tree;
    check_rows(macos, {1});
    check_rows(windows, {0});
    // The button acts on the shown tab, so the test sets it explicitly.
    window.tab_control()->setCurrentIndex(0);

    window.select_all_button()->click();
    EXPECT_EQ(check_states(macos), std::vector<Qt::CheckState>(3, Qt::Unchecked));
    // The outer parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(check_states(windows), (std::vector<Qt::CheckState>{Qt::Checked, Qt::Unchecked}));

    window.select_all_button()->click();
    EXPECT_EQ(check_states(macos), std::vector<Qt::CheckState>(3, Qt::Checked));
    EXPECT_EQ(checked_names(window.tabs()[0]), (std::vector<std::string>{"a.zip", "b.zip", "c.zip"}));
    EXPECT_EQ(check_states(windows), (std::vector<Qt::CheckState>{Qt::Checked, Qt::Unchecked}));
}

TEST_F(MainWindowTest, CheckedNames_SomeRowsChecked_InRowOrder)
{
    MainWindow window({{"tvos", {"z.zip", "a.zip", "m.zip", "b.zip"}}}, {});
    // Rows are checked in the order 3, 0, 2, yet the names come back as rows 0, 2, 3: z, m, b. Row
    // 1, a.zip, is left out.
    check_rows(window.tabs()[0].tree, {3, 0, 2});
    EXPECT_EQ(checked_names(window.tabs()[0]), (std::vector<std::string>{"z.zip", "m.zip", "b.zip"}));
}

TEST_F(MainWindowTest, LogView_OnOpen_HoldsExactlyTheWelcomeLines)
{
    MainWindow window(PackLists{}, {});
    // Compares the full text, so an additional line or a missing final line break fails. Other
    // tests compare against the log as it stood, not against these lines.
    EXPECT_EQ(window.log_view()->toPlainText().toStdString(),
              "Welcome to Zenthora\n"
              "\n"
              "Please Update Model before clicking \"Upload\"\n"
              "\n"
              "The tool will try and handle server timeouts\n"
              "If you can avoid Updating the Model whilst running the tool, please do so\n"
              "\n");
}

TEST_F(MainWindowTest, LogItem_AppendsTextAndLineBreakAtTheEnd)
{
    MainWindow window(PackLists{}, {});
    const QString before = window.log_view()->toPlainText();
    // The text already ends in a line break and log_item adds its own, which is why two are
    // expected.
    window.log_item(QStringLiteral("Please add all server details\n"));
    EXPECT_EQ(window.log_view()->toPlainText(), before + QStringLiteral("Please add all server details\n\n"));
}

TEST_F(MainWindowTest, Window_FixedPartsOfTheLayout)
{
    MainWindow window(PackLists{}, one_server.get<std::vector<Json>>());
    window.show();
    QApplication::processEvents();

    EXPECT_EQ(window.windowTitle().toStdString(), "Zenthora Collection Packs");
    EXPECT_EQ(window.minimumWidth(), 1050);
    EXPECT_EQ(window.maximumWidth(), 1050);
    EXPECT_EQ(window.minimumHeight(), 400);
    EXPECT_GE(window.height(), 400);
    EXPECT_EQ(window.upload_button()->text().toStdString(), "Upload");
    EXPECT_EQ(window.select_all_button()->text().toStdString(), "Select/Deselect All");
    EXPECT_TRUE(window.shows_image());
    // The program's icon, drawn for every size the system asks for, not scaled from one.
    const QList<QSize> icon_sizes = window.windowIcon().availableSizes();
    for (const int size : {16, 24, 32, 48, 64, 256})
        EXPECT_TRUE(icon_sizes.contains(QSize(size, size))) << size;

    EXPECT_FALSE(window.busy_indicator()->isVisible());
    EXPECT_EQ(window.busy_indicator()->value(), 0);
    EXPECT_EQ(window.busy_indicator()->minimum(), 0);
    EXPECT_GT(window.busy_indicator()->maximum(), 0);

    EXPECT_EQ(window.log_view()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(window.log_view()->isReadOnly());
    EXPECT_EQ(window.log_view()->width(), 1050);

    EXPECT_EQ(window.server_dns_entry()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(window.admin_entry()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(window.password_entry()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(window.token_entry()->echoMode(), QLineEdit::Password);

    for (const char* text : {"Server DNS:", "Zenthora Administrator:", "Zenthora Administrator Password:", "API Token:",
                             "Please enter server details:"}) {
        SCOPED_TRACE(text);
        const auto labels = window.findChildren<QLabel*>();
        const auto found = std::find_if(labels.begin(), labels.end(),
                                        [&](const QLabel* label) { return label->text() == QString::fromUtf8(text); });
        ASSERT_NE(found, labels.end());
        EXPECT_EQ((*found)->font().family().toStdString(), "Helvetica");
        EXPECT_EQ((*found)->font().pointSize(), 13);
        EXPECT_TRUE((*found)->alignment().testFlag(Qt::AlignRight));
    }
}

TEST_F(MainWindowTest, Window_LogViewGrowsWithTheWindow)
{
    MainWindow window(PackLists{}, {});
    window.show();
    QApplication::processEvents();
    // Taken after the first layout, so that the later difference comes from the resize alone.
    const int log_height = window.log_view()->height();
    // The log view must take up the whole 200 pixels, leaving the parts around it at their height.
    // The width stays at its fixed value.
    window.resize(1050, window.height() + 200);
    QApplication::processEvents();
    EXPECT_EQ(window.log_view()->height(), log_height + 200);
}

TEST_F(MainWindowTest, Window_ImageMissing_OpensWithoutIt)
{
    TemporaryFolder empty;
    engine::workspace().media = empty.path();
    MainWindow window({{"macos", {"a.zip"}}}, {});
    window.show();
    QApplication::processEvents();
    EXPECT_FALSE(window.shows_image());
    EXPECT_TRUE(window.isVisible());
    // The icon is inside the program, not beside it with the image.
    EXPECT_FALSE(window.windowIcon().availableSizes().isEmpty());
}

} // namespace
