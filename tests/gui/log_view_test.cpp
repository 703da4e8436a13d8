// The window's log view: it follows its newest line, whoever wrote it, while the user has not
// scrolled up; its context menu saves, copies and opens the logs folder.
#include "app/log_view.h"
#include "app/log_view_menu.h"
#include "app/log_view_sink.h"
#include "app/main_window.h"
#include "engine/base/workspace.h"
#include "support/test_support.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QScrollBar>
#include <QTextCursor>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

namespace fs = std::filesystem;
using test_support::TemporaryFolder;

namespace {

// Each test gets a shown window whose logs folder lies in a temporary folder. Lines are put in
// through the window or a run's sink, and the tests then look at the scroll bar, the text, the
// clipboard or the saved file. Dialogs and the folder opener are replaced through hooks on the log
// menu.
class LogViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The workspace is shared by the whole process, so it is reset in full before the logs
        // path is set, and both come before the window is built.
        engine::workspace() = engine::Workspace{};
        engine::workspace().logs = folder.path() / "cache" / "logs";
        window = std::make_unique<MainWindow>(PackLists{}, std::vector<Json>{});
        // The view must be laid out at its real size, or the scroll bar would have no meaningful
        // range to test.
        window->show();
        QApplication::processEvents();
    }

    QScrollBar& bar() const { return *window->log_view()->verticalScrollBar(); }

    // Lines from both writers: the window's own and a run's, through the sink's queued calls.
    void append_from_both(int count)
    {
        LogViewSink sink(window->log_view());
        for (int i = 0; i < count; ++i) {
            window->log_item(QStringLiteral("window line %1").arg(i));
            sink.append_line("run line " + std::to_string(i));
        }
        // The run's lines wait in the event queue until here; without this call a test would
        // measure a view that still lacks them. A count of 40 gives 80 lines.
        QApplication::processEvents();
    }

    // The label has to match exactly; nullptr means that no action carries it.
    QAction* menu_action(QMenu& menu, const QString& text) const
    {
        for (QAction* action : menu.actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    // Declared before the window, so it is destroyed after it and the folder exists for as long as
    // the window does.
    TemporaryFolder folder;
    std::unique_ptr<MainWindow> window;
};

TEST_F(LogViewTest, NewLines_BottomInView_ScrolledUpStays_BackAtBottomFollows)
{
    append_from_both(40);
    ASSERT_GT(bar().maximum(), 0) << "the view must be longer than it is high";
    EXPECT_EQ(bar().value(), bar().maximum()) << "appended lines keep the bottom in view";

    // Halfway up is clearly away from the bottom, so the view must count as scrolled up.
    const int read_here = bar().maximum() / 2;
    bar().setValue(read_here);
    append_from_both(10);
    EXPECT_EQ(bar().value(), read_here) << "a user reading higher up stays where they are";
    EXPECT_GT(bar().maximum(), read_here);

    bar().setValue(bar().maximum());
    append_from_both(10);
    EXPECT_EQ(bar().value(), bar().maximum()) << "back at the bottom, the view follows again";
}

TEST_F(LogViewTest, WindowsOwnLine_WhileFollowing_ComesIntoView)
{
    append_from_both(40);
    window->log_item(QStringLiteral("A pack vanished"));
    // Checked without processing events first: the window's own line has to scroll the view within
    // the call itself.
    EXPECT_EQ(bar().value(), bar().maximum());
}

TEST_F(LogViewTest, ContextMenu_OffersTheThreeLogActionsFirst)
{
    std::unique_ptr<QMenu> menu(window->log_menu().build_menu());
    const QList<QAction*> actions = menu->actions();
    // Three actions and a separator are the least that may be there; the checks by index below
    // depend on it.
    ASSERT_GE(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Save Log As\u2026"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Copy All"));
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Open Logs Folder"));
    EXPECT_TRUE(actions[3]->isSeparator());
    // With this policy Qt signals the request for a menu instead of opening the view's standard
    // one, so the built menu can be shown.
    EXPECT_EQ(window->log_view()->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(LogViewTest, CopyAll_PutsTheWholeLogOnTheClipboard)
{
    append_from_both(3);
    std::unique_ptr<QMenu> menu(window->log_menu().build_menu());
    menu_action(*menu, LogViewMenu::copy_all_text)->trigger();
    // No run log has been set here, so the text comes from the view.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), window->log_view()->toPlainText());
}

TEST_F(LogViewTest, SaveLogAs_ChosenFile_HoldsTheWholeLog_CancelWritesNothing)
{
    append_from_both(3);
    // The accented name goes through UTF-16 in both directions, so the result does not depend on
    // the system's narrow character set.
    const fs::path chosen = folder.path() / "saved \u00e9t\u00e9.log";
    QString suggested;
    QString answer = QString::fromStdU16String(chosen.u16string());
    // Stands in for the file dialog. Both variables are captured by reference, so the second half
    // of the test can turn the same chooser into a cancelled one by emptying answer.
    window->log_menu().set_save_file_chooser([&](const QString& offered) {
        suggested = offered;
        return answer;
    });
    std::unique_ptr<QMenu> menu(window->log_menu().build_menu());

    menu_action(*menu, LogViewMenu::save_log_as_text)->trigger();
    // The dialog opens only once the menu's action has returned.
    EXPECT_TRUE(suggested.isEmpty());
    EXPECT_FALSE(fs::exists(chosen));
    QCoreApplication::processEvents();
    // The whole log as it was, then the line that says where it went.
    EXPECT_EQ(test_support::read_file(chosen) + "\nThe log was saved as " +
                  QString::fromStdU16String(chosen.u16string()).toStdString() + "\n",
              window->log_view()->toPlainText().toUtf8().toStdString());
    EXPECT_TRUE(suggested.startsWith(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));

    // The first file has to go, or its presence would hide whether the cancelled save wrote one.
    fs::remove(chosen);
    answer.clear();
    menu_action(*menu, LogViewMenu::save_log_as_text)->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(fs::exists(chosen));
}

TEST_F(LogViewTest, SaveLogAs_UnwritableFile_SaysSoInTheLog)
{
    // The parent folder does not exist, so opening the file fails whatever rights the user has.
    const fs::path chosen = folder.path() / "no such folder" / "log.txt";
    window->log_menu().set_save_file_chooser(
        [&](const QString&) { return QString::fromStdU16String(chosen.u16string()); });
    // Called directly, the save is done when the call returns; only the menu's action puts it off
    // to the event loop.
    window->log_menu().save_log_as();
    EXPECT_TRUE(window->log_view()->toPlainText().contains(QStringLiteral("The log could not be saved: ")));
}

// After a run its log file holds what the run wrote, whatever the view holds besides (the welcome
// lines, earlier runs, a note typed below): both actions take the file; without it, the view.
TEST_F(LogViewTest, SaveLogAsAndCopyAll_AfterARun_TakeTheRunsLogFileElseTheView)
{
    const fs::path run_log = folder.path() / "2027-01-04_10-00-00.log";
    test_support::write_file(run_log, "\nServer Name: zt.example.org\n\nCOMPLETED.\n");
    window->log_menu().set_run_log([&run_log] { return run_log; });
    // Makes the view differ from the file, so that the checks can tell which of the two was taken.
    window->log_item(QStringLiteral("A line of the window's own"));
    const fs::path chosen = folder.path() / "saved.log";
    window->log_menu().set_save_file_chooser([&chosen](const QString&) { return QString::fromStdU16String(chosen.u16string()); });

    window->log_menu().save_log_as();
    window->log_menu().copy_all();
    EXPECT_EQ(test_support::read_file(chosen), "\nServer Name: zt.example.org\n\nCOMPLETED.\n");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("\nServer Name: zt.example.org\n\nCOMPLETED.\n"));

    // The hook still returns this path; it is the missing file that sends both actions back to the
    // view.
    fs::remove(run_log);
    // Kept before saving, because the save adds its own line to the view. The saved file must
    // equal this text, while Copy All, which runs afterwards, must equal the view with that line
    // in it.
    const QString shown = window->log_view()->toPlainText();
    window->log_menu().save_log_as();
    window->log_menu().copy_all();
    EXPECT_EQ(test_support::read_file(chosen), shown.toStdString());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), window->log_view()->toPlainText());
}

// No key, undo or menu action takes back or changes a line the program wrote; below its last
// line the user may type, and the next line of the program comes after that, on a line of its own.
TEST_F(LogViewTest, ProgramLines_NeitherUndoneNorTypedOver_TypingBelowThemTaken)
{
    LogView& view = *window->log_view();
    window->log_item(QStringLiteral("COMPLETED."));
    const QString written = view.toPlainText();
    // Events are sent straight to the view and handled before sendEvent returns, so neither focus
    // nor an event loop is needed.
    const auto press = [&view](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&view, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(&view, &up);
    };
    // Without an anchor both ends fall on position and nothing is selected. With one, the
    // selection runs from anchor to position: (0, end) selects everything with the cursor at the
    // top, (end, 0) the same with the cursor at the bottom.
    const auto put_cursor = [&view](int position, int anchor = -1) {
        QTextCursor cursor(view.document());
        cursor.setPosition(anchor < 0 ? position : anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
    };
    EXPECT_FALSE(view.document()->isUndoRedoEnabled());

    // The position after the last line break, the first place where typing is allowed.
    const int end = static_cast<int>(written.size());
    struct Case {
        const char* what;
        int position;
        int anchor;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };
    // The selections run both ways on purpose: in "typing over everything" the cursor stands where
    // typing is allowed, but the selection reaches up into the program's lines. Backspace at end
    // would remove the last line break.
    const Case cases[] = {
        {"a letter typed in a line", 3, -1, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")},
        {"Return in a line", 3, -1, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")},
        {"Delete on a selection", 0, end, Qt::Key_Delete, Qt::NoModifier, {}},
        {"typing over everything", end, 0, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y")},
        {"Backspace just below the last line", end, -1, Qt::Key_Backspace, Qt::NoModifier, {}},
        {"Ctrl+Backspace just below the last line", end, -1, Qt::Key_Backspace, Qt::ControlModifier, {}},
        {"Undo", end, -1, Qt::Key_Z, Qt::ControlModifier, {}},
        {"Cut of a selection", 0, end, Qt::Key_X, Qt::ControlModifier, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_cursor(c.position, c.anchor);
        press(c.key, c.modifiers, c.text);
        EXPECT_EQ(view.toPlainText().toStdString(), written.toStdString());
    }
    put_cursor(3);
    std::unique_ptr<QMenu> menu(view.createStandardContextMenu());
    // The view's own menu offers no edit there (Select All and Copy remain).
    ASSERT_FALSE(menu->actions().isEmpty());
    for (QAction* action : menu->actions()) {
        // Qt may add the shortcut after the label, so the texts are searched for, not compared
        // whole.
        const QString text = action->text();
        if (text.contains(QStringLiteral("Cu&t")) || text.contains(QStringLiteral("&Undo")) ||
            text.contains(QStringLiteral("&Paste")) || text.contains(QStringLiteral("Delete"))) {
            EXPECT_FALSE(action->isEnabled()) << text.toStdString();
        }
    }

    put_cursor(end);
    for (const QChar letter : QStringLiteral("my note"))
        press(0, Qt::NoModifier, QString(letter));
    press(Qt::Key_Backspace);
    EXPECT_EQ(view.toPlainText().toStdString(), (written + QStringLiteral("my not")).toStdString());

    window->log_item(QStringLiteral("Next line"));
    EXPECT_EQ(view.toPlainText().toStdString(), (written + QStringLiteral("my not\nNext line\n")).toStdString());
    // The new line has moved the limit down: Backspace at the new end must not touch its line
    // break.
    put_cursor(static_cast<int>(view.toPlainText().size()));
    press(Qt::Key_Backspace);
    EXPECT_TRUE(view.toPlainText().endsWith(QStringLiteral("Next line\n")));
}

TEST_F(LogViewTest, OpenLogsFolder_OpensTheRunsLogFolder)
{
    QUrl opened;
    // Stands in for the desktop's file manager; true reports that the folder was opened.
    window->log_menu().set_folder_opener([&](const QUrl& url) {
        opened = url;
        return true;
    });
    std::unique_ptr<QMenu> menu(window->log_menu().build_menu());
    menu_action(*menu, LogViewMenu::open_logs_folder_text)->trigger();
    EXPECT_EQ(fs::path(opened.toLocalFile().toStdU16String()), engine::workspace().logs);
    // SetUp only sets the path and creates nothing there, so the folder must have been made by the
    // time it is opened.
    EXPECT_TRUE(fs::is_directory(engine::workspace().logs));
}

} // namespace
