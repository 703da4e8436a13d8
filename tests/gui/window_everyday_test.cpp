// The window in everyday use, under the offscreen platform with a stand-in for the run driver:
// the dialog that closes a run that did not complete (and none after a completed one), the log
// line left when the window is closed during a run, all six tabs in view, the keyboard path,
// the line that names the empty fields, and Save Log As.
#include "app/log_view_menu.h"
#include "app/main_window.h"
#include "app/run_end_dialog.h"
#include "app/upload.h"
#include "engine/base/workspace.h"
#include "engine/record/recording_sink.h"
#include "engine/record/run_record.h"
#include "engine/run/engine_start.h"
#include "support/record_end.h"
#include "support/test_support.h"
#include "support/window_run.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace fs = std::filesystem;
using test_support::fill_details;
using test_support::Gate;
using test_support::read_file;
using test_support::record_end;
using test_support::wait_for_packs_checked;
using test_support::wait_for_run_end;
using test_support::write_file;

namespace {

// Delivers the press and the release straight to the widget with sendEvent, so its handlers have
// run by the time this returns. Both events go to the same widget, even when the press has moved
// the focus elsewhere, as Tab does.
void press_key(QWidget* widget, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Each test gets a fresh fixture. The window lives in a local of the test body and so is destroyed
// before the fixture's members, which its file opener reaches through this.
class WindowEverydayTest : public ::testing::Test {
protected:
    // Puts a small file in the cache for each listed pack before the window is built, then
    // replaces the file opener, so that Open Log records the address it was given instead of
    // starting a program.
    std::unique_ptr<MainWindow> open_window(const PackLists& packs, const std::vector<Json>& recent = {})
    {
        for (const auto& [key, names] : packs)
            for (const std::string& name : names)
                write_file(engine::workspace().cache / key / name, "PK");
        auto window = std::make_unique<MainWindow>(packs, recent);
        // The flag is read at each call, not when the opener is set, so a test can change
        // open_succeeds_ after the window is open.
        window->upload_action().set_file_opener([this](const QUrl& file) {
            opened_.push_back(file);
            return open_succeeds_;
        });
        return window;
    }

    // A run whose record ends as end says, its log kept in log.
    void run_ending_as(MainWindow& window, const Json& end, const fs::path& log)
    {
        // The function stays installed after this helper returns, so end and log are captured by
        // value. The window is captured by reference and must outlive the run.
        window.upload_action().set_run_function([&window, end, log](LogSink*) -> std::optional<std::string> {
            window.upload_action().note_run_end(end, log);
            return std::nullopt;
        });
        // Upload only logs a line about empty fields when details are missing, so the form has to
        // be filled before the click or no run would start.
        fill_details(window);
        window.upload_button()->click();
        // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore
        // check what they fetch afterwards, such as the dialog pointer, before using it.
        ASSERT_TRUE(wait_for_run_end(window));
    }

    // Declared first, so it is set up before the other two members and torn down after them.
    test_support::WindowWorkspace workspace_;
    std::vector<QUrl> opened_;
    bool open_succeeds_ = true;
};

TEST_F(WindowEverydayTest, RunStopped_DialogSaysWhatHappenedAndOpensTheLog)
{
    auto window = open_window({{"macos", {"Wi-Fi.zip"}}});
    window->show();
    const fs::path log = engine::workspace().logs / "2026-12-16 15.00.00.log";
    run_ending_as(*window, record_end([](auto& r) { r.end_stopped("the smart-group creation", "Wi-Fi", "The server answered 500."); }),
                  log);

    RunEndDialog* dialog = window->upload_action().run_end_dialog();
    ASSERT_NE(dialog, nullptr) << "a stopped run showed no dialog";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->parentWidget(), window.get());
    // Either kind of modality passes, window or application; only a dialog that leaves the window
    // usable fails.
    EXPECT_NE(dialog->windowModality(), Qt::NonModal);
    // The expected texts come from the engine, built from a second record with the same arguments,
    // so a change of wording there needs no change here. Only the advice about Resume below is
    // pinned word for word.
    const auto expected = engine::run_ending(
        record_end([](auto& r) { r.end_stopped("the smart-group creation", "Wi-Fi", "The server answered 500."); }),
        engine::EndAdvice::window);
    ASSERT_TRUE(expected);
    EXPECT_EQ(dialog->windowTitle().toStdString(), expected->title);
    const QString text = dialog->text();
    EXPECT_TRUE(text.contains(QString::fromStdString(expected->what_happened))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(expected->what_next))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("press Upload again and choose Resume"))) << text.toStdString();

    // Open Log hands the run's log to the system and leaves the dialog open.
    dialog->open_log_button()->click();
    ASSERT_EQ(opened_.size(), 1u);
    // The path goes through UTF-16 on its way to QString, which keeps characters outside ASCII
    // intact whatever the platform's narrow encoding is.
    EXPECT_EQ(opened_[0], QUrl::fromLocalFile(QString::fromStdU16String(log.u16string())));
    EXPECT_TRUE(dialog->isVisible());

    dialog->close_button()->click();
    // Lets the events that follow the close be handled before the action is asked for its dialog
    // again. The local pointer is not used after this.
    QApplication::processEvents();
    EXPECT_EQ(window->upload_action().run_end_dialog(), nullptr) << "Close left the dialog open";
}

TEST_F(WindowEverydayTest, RunRefusedOrProblemsInPacks_DialogNamesWhatToCheck)
{
    // Pairs the way a run's record ends with a fragment of the advice the dialog must then
    // contain. A record with the token refused and status 401, for instance, has to lead to "Check
    // the API token".
    struct Case {
        const char* name;
        Json end;
        const char* advice;
    };
    const Case cases[] = {
        {"token refused", record_end([](auto& r) { r.end_token_check_failed("token refused", 401, "refused"); }),
         "Check the API token"},
        {"pack problems", record_end([](auto& r) { r.end_preflight_problems({{"a.zip", {"x.json", "is not JSON"}}}); }),
         "Correct the packs"},
        {"account refused", record_end([](auto& r) { r.end_credentials_refused("the Zenthora Admin account was refused"); }),
         "Check the administrator name and password"},
    };
    // One window serves all the cases, so this also covers a new run after an earlier one has
    // failed and its dialog was closed.
    auto window = open_window({{"macos", {"Wi-Fi.zip"}}});
    window->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_ending_as(*window, c.end, engine::workspace().logs / "run.log");
        RunEndDialog* dialog = window->upload_action().run_end_dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->text().contains(QString::fromUtf8(c.advice))) << dialog->text().toStdString();
        // The dialog is closed before the next turn, since run_ending_as starts another run in the
        // same window and the next dialog must be that run's own.
        dialog->close_button()->click();
        QApplication::processEvents();
    }
}

TEST_F(WindowEverydayTest, RunCompleted_ShowsNoDialog)
{
    auto window = open_window({{"macos", {"Wi-Fi.zip"}}});
    window->show();
    run_ending_as(*window, record_end([](auto& r) { r.end_completed(); }), engine::workspace().logs / "run.log");
    EXPECT_EQ(window->upload_action().run_end_dialog(), nullptr);
    // A completed run leaves no ending to report, yet the path of its log is still kept.
    EXPECT_FALSE(window->upload_action().last_ending().has_value());
    EXPECT_EQ(window->upload_action().last_run_log(), engine::workspace().logs / "run.log");
}

TEST_F(WindowEverydayTest, LogCannotBeOpenedOrWasNotKept_DialogSaysSo)
{
    auto window = open_window({{"macos", {"Wi-Fi.zip"}}});
    window->show();
    // Set after the window was opened, which works because the opener reads the flag at the click.
    open_succeeds_ = false;
    const Json stopped = record_end([](auto& r) { r.end_stopped("the query pass", "", "The server answered 500."); });
    run_ending_as(*window, stopped, engine::workspace().logs / "run.log");
    RunEndDialog* dialog = window->upload_action().run_end_dialog();
    ASSERT_NE(dialog, nullptr);
    dialog->open_log_button()->click();
    EXPECT_TRUE(dialog->text().contains(QStringLiteral("could not be opened"))) << dialog->text().toStdString();
    dialog->close_button()->click();
    QApplication::processEvents();

    // An empty path tells the action that no log was kept. The same stopped record is used again,
    // so only the missing log accounts for the disabled button and the different text.
    run_ending_as(*window, stopped, fs::path());
    dialog = window->upload_action().run_end_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->open_log_button()->isEnabled());
    EXPECT_TRUE(dialog->text().contains(QStringLiteral("could not be kept"))) << dialog->text().toStdString();
}

TEST_F(WindowEverydayTest, RunFailsWithAnException_DialogStillShown)
{
    auto window = open_window({{"macos", {"Wi-Fi.zip"}}});
    window->show();
    // The function throws before any note_run_end, so the dialog has no record to draw on and must
    // carry the exception's own text.
    window->upload_action().set_run_function([](LogSink*) -> std::optional<std::string> {
        throw std::runtime_error("disk on fire");
    });
    fill_details(*window);
    window->upload_button()->click();
    ASSERT_TRUE(wait_for_run_end(*window));
    RunEndDialog* dialog = window->upload_action().run_end_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->text().contains(QStringLiteral("disk on fire"))) << dialog->text().toStdString();
}

// The worker stands still inside a run whose log is being recorded while the window is closed.
TEST_F(WindowEverydayTest, WindowClosedDuringRun_LogFileEndsWithTheLine)
{
    auto window = open_window({{"macos", {"Wi-Fi.zip"}}});
    const fs::path log = engine::workspace().logs / "closed.log";
    fs::create_directories(log.parent_path());
    Gate closed;
    // Set by the worker and polled by the test's thread, hence atomic. The run function captures
    // this and the other locals by reference, so the test must not return while the worker is
    // still running.
    std::atomic<bool> recording{false};
    bool program_ended = false;
    // Answers yes to the question about ending the run, which would otherwise wait for a user. The
    // next line replaces the end of the program with a flag, so the test process carries on.
    window->upload_action().set_close_confirmation([] { return true; });
    window->upload_action().set_program_end([&program_ended] { program_ended = true; });
    window->upload_action().set_run_function([&](LogSink* view) -> std::optional<std::string> {
        engine::RecordingSink sink(view);
        sink.record_to(log);
        // Makes this sink the one that end_running_log can find for as long as the object lives.
        // Once the run function has returned there is none, which the last check of the test
        // relies on.
        const engine::ActiveRunLog active(sink);
        sink.append_line("\nServer Name: zt.example.org");
        // Raised only after the first line has been appended, so the window cannot be closed
        // before the log has something in it.
        recording = true;
        closed.wait();
        // What the worker writes after the end is not in the file.
        sink.append_line("Created Smart Group: Wi-Fi");
        sink.close();
        return std::nullopt;
    });
    window->show();
    fill_details(*window);
    window->upload_button()->click();
    ASSERT_TRUE(wait_for_packs_checked(*window));
    // By the clock, not by turns: the worker may be slow to reach the gate on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + test_support::hang_guard;
    // Events are handled while polling, at most about 5 ms at a time, so the window's side of the
    // run keeps moving and the flag is looked at often.
    while (!recording && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!recording.load()) {
        // The worker still uses what this test holds: it is let go and waited for first.
        closed.open();
        wait_for_run_end(*window);
        FAIL() << "the run never started recording";
    }

    // The order matters: the window closes while the worker is held at the gate, so the closing
    // line is written first and the worker's later line comes too late for the file.
    window->close();
    closed.open();
    // The window object is still owned by the test after close(), so its upload action can be
    // waited on here.
    ASSERT_TRUE(wait_for_run_end(*window));
    EXPECT_TRUE(program_ended);
    // Compares the whole file, so a trace of the "Created Smart Group" line appended after the
    // gate would fail the test.
    EXPECT_EQ(read_file(log), "\nServer Name: zt.example.org\n" + UploadAction::closed_during_run.toStdString() + "\n");
    // Without a run going on, nothing is written anywhere.
    EXPECT_FALSE(engine::end_running_log("late"));
}

TEST_F(WindowEverydayTest, AllSixCategories_EveryTabShownInFullTreesKeepTheirWidth)
{
    PackLists packs;
    // Gives each category one pack named after its key, so "macos" gets "macos-pack.zip" and no
    // tab lacks content.
    for (const auto& [label, key] : MainWindow::categories())
        packs[key] = {key + "-pack.zip"};
    auto window = open_window(packs);
    window->show();
    QApplication::processEvents();

    QTabBar* bar = window->tab_control()->tabBar();
    ASSERT_EQ(bar->count(), 6);
    for (int index = 0; index < bar->count(); ++index) {
        SCOPED_TRACE(bar->tabText(index).toStdString());
        const QRect tab = bar->tabRect(index);
        EXPECT_TRUE(bar->rect().contains(tab)) << "tab outside the bar";
        // A tab narrower than its text would show a shortened label even though it lies fully
        // inside the bar.
        EXPECT_GE(tab.width(), bar->fontMetrics().horizontalAdvance(bar->tabText(index)));
        // Inside the window, not cut off by its edge.
        const QRect in_window(bar->mapTo(window.get(), tab.topLeft()), tab.size());
        EXPECT_TRUE(window->rect().contains(in_window));
    }
    // QTabBar keeps its scroll arrows as child tool buttons even when they are not needed, so the
    // check is that they are hidden, not that they are absent.
    for (QToolButton* arrow : bar->findChildren<QToolButton*>())
        EXPECT_FALSE(arrow->isVisible()) << "a scroll arrow is shown";
    // The window's width and the trees' width of 300 below are fixed expectations; a deliberate
    // change of the layout has to change them here too.
    EXPECT_EQ(window->width(), 1050);
    for (const MainWindow::Tab& tab : window->tabs())
        EXPECT_EQ(tab.tree->width(), 300) << tab.label.toStdString();
    // The form beside the tabs is still whole: every field inside the window, its label's text
    // ending before the field begins.
    for (QLineEdit* field : {window->server_dns_entry(), window->admin_entry(), window->password_entry(),
                             window->token_entry()}) {
        const QRect entry(field->mapTo(window.get(), QPoint(0, 0)), field->size());
        EXPECT_TRUE(window->rect().contains(entry));
        // Relies on each field sharing its parent widget with exactly one label. A second label in
        // that parent would stop the test at the count.
        const QList<QLabel*> labels = field->parentWidget()->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 1);
        const QLabel* label = labels.front();
        SCOPED_TRACE(label->text().toStdString());
        // QRect's right edge is the last pixel inside, so one is added to get the first column
        // after the label. With contents starting at 310 and 100 wide, the right edge is 409 and
        // text_end is 410, and a field starting at 410 still passes.
        const int text_end = label->mapTo(window.get(), label->contentsRect().topRight()).x() + 1;
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()));
        EXPECT_LE(text_end, entry.left());
    }
}

TEST_F(WindowEverydayTest, TabKey_GoesPacksServerFieldsUploadSelectAllAndLeavesTheLog)
{
    const std::vector<Json> recent = {Json{{"rsAddr", "zt.example.org"}, {"rsName", "admin"}}};
    auto window = open_window({{"macos", {"Wi-Fi.zip"}}, {"reports", {"Inventory.zip"}}}, recent);
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    QApplication::processEvents();
    QTreeWidget* tree = window->tabs().front().tree;
    tree->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), tree);

    // The order of the entries is the expected focus order, starting after the pack tree. A new
    // control that takes focus by Tab needs its place in this list.
    const std::vector<std::pair<const char*, QWidget*>> path = {
        {"recent servers", window->recent_servers()},  {"server", window->server_dns_entry()},
        {"admin", window->admin_entry()},              {"password", window->password_entry()},
        {"token", window->token_entry()},              {"remember box", window->remember_box()},
        {"Forget", window->forget_button()},           {"Upload", window->upload_button()},
        {"Select/Deselect All", window->select_all_button()}, {"log view", window->log_view()},
    };
    for (const auto& [name, widget] : path) {
        // The key goes to whatever holds the focus, not to the previous entry, because for the
        // combo box that is its inner line edit. One missed stop therefore shifts the steps after
        // it as well.
        press_key(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // An editable combo box gives its focus to its line edit.
        const bool reached = focus == widget || (focus != nullptr && focus->parentWidget() == widget);
        EXPECT_TRUE(reached) << "Tab did not reach " << name << "; it is on "
                             << (focus ? focus->metaObject()->className() : "nothing");
    }
    const QString log_before = window->log_view()->toPlainText();
    press_key(window->log_view(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), window->log_view()) << "Tab stayed in the log view";
    EXPECT_EQ(window->log_view()->toPlainText(), log_before) << "Tab was typed into the log";
}

TEST_F(WindowEverydayTest, ReturnInAnyField_PressesUploadAndFocusGoesToTheLog)
{
    auto window = open_window({{"macos", {"Wi-Fi.zip"}}});
    // Counted inside the run function and read by the test's thread, hence atomic.
    std::atomic<int> runs{0};
    window->upload_action().set_run_function([&runs](LogSink*) -> std::optional<std::string> {
        ++runs;
        return std::nullopt;
    });
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    fill_details(*window);
    int expected_runs = 0;
    for (QLineEdit* field : {window->server_dns_entry(), window->admin_entry(), window->password_entry(),
                             window->token_entry()}) {
        // Each run leaves the focus in the log view, so every turn has to put it back in the field
        // under test.
        field->setFocus();
        QApplication::processEvents();
        press_key(field, Qt::Key_Return);
        ASSERT_TRUE(wait_for_run_end(*window));
        // The count must grow by one for each field, from 1 after the server field to 4 after the
        // token field. A Return that started no run, or started two, breaks the match.
        EXPECT_EQ(runs.load(), ++expected_runs) << "Return did not press Upload";
        EXPECT_EQ(QApplication::focusWidget(), window->log_view());
    }
}

TEST_F(WindowEverydayTest, UploadWithEmptyFields_NextLineNamesThem)
{
    auto window = open_window({{"macos", {"Wi-Fi.zip"}}});
    // The first click finds the password and token empty and must name both, in the plural. The
    // second finds only the administrator empty, since that field is cleared and the other two are
    // filled in between, and must use the singular.
    window->server_dns_entry()->setText(QStringLiteral("zt.example.org"));
    window->admin_entry()->setText(QStringLiteral("admin"));
    window->upload_button()->click();
    window->admin_entry()->clear();
    window->password_entry()->setText(QStringLiteral("secret"));
    window->token_entry()->setText(QStringLiteral("token"));
    window->upload_button()->click();
    const QString log = window->log_view()->toPlainText();
    EXPECT_TRUE(log.endsWith(QStringLiteral("Please add all server details\n\n"
                                            "Empty fields: Zenthora Administrator Password, API Token\n"
                                            "Please add all server details\n\n"
                                            "Empty field: Zenthora Administrator\n")))
        << log.toStdString();
    EXPECT_FALSE(window->upload_action().running());
}

TEST_F(WindowEverydayTest, SaveLogAs_ProposesTheRunsNameInDocumentsAndSaysWhereItWent)
{
    auto window = open_window({{"macos", {"Wi-Fi.zip"}}});
    test_support::TemporaryFolder documents;
    // With the folder and the chooser both replaced, no file dialog opens and the user's own
    // documents are left alone. The chooser keeps each proposal and always answers with the same
    // path.
    window->log_menu().set_save_folder([&documents] { return documents.path(); });
    QString suggested;
    const fs::path chosen = documents.path() / "saved.log";
    window->log_menu().set_save_file_chooser([&](const QString& proposal) {
        suggested = proposal;
        return QString::fromStdU16String(chosen.u16string());
    });

    // No run has taken place yet, so the proposal falls back to the default name.
    window->log_menu().save_log_as();
    EXPECT_EQ(fs::path(suggested.toStdU16String()), documents.path() / LogViewMenu::default_log_name.toStdU16String());

    const fs::path run_log = engine::workspace().logs / "2026-12-16 15.00.00.log";
    // After a run the proposal takes the file name of its log but keeps the save folder, not the
    // log's own. Nothing writes a file at run_log here, so what gets saved is the text of the log
    // view.
    run_ending_as(*window, record_end([](auto& r) { r.end_completed(); }), run_log);
    window->log_menu().save_log_as();
    EXPECT_EQ(fs::path(suggested.toStdU16String()), documents.path() / "2026-12-16 15.00.00.log");
    // Both saves go to the same path, so the file now holds the second copy. Adding the line that
    // names it must give exactly the text in view.
    const QString log = window->log_view()->toPlainText();
    // The file holds the log as it was when saved, before the line that names it.
    EXPECT_EQ(read_file(chosen) + "\nThe log was saved as " + chosen.string() + "\n", log.toStdString());
}

TEST_F(WindowEverydayTest, SaveLogAs_ByDefaultProposesTheDocumentsFolder)
{
    // The save folder is not replaced here, so the menu's own default is what gets tested.
    auto window = open_window({{"macos", {"Wi-Fi.zip"}}});
    QString suggested;
    // A null QString is what Qt's file dialog returns when it is cancelled; the test needs only
    // the proposal.
    window->log_menu().set_save_file_chooser([&suggested](const QString& proposal) {
        suggested = proposal;
        return QString();
    });
    window->log_menu().save_log_as();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(suggested, documents + QStringLiteral("/") + LogViewMenu::default_log_name);
}

} // namespace
