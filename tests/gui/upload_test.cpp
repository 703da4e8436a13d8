// The Upload action under the offscreen platform, with a stand-in for the run driver: staging
// into downloads, the hand-over of the typed details, the worker and the busy indicator, one
// run at a time, and closing the window during a run.
#include "app/main_window.h"
#include "app/upload.h"
#include "engine/base/log_text.h"
#include "engine/base/run_error.h"
#include "engine/base/workspace.h"
#include "engine/run/engine_start.h"
#include "engine/run/run_driver.h"
#include "engine/run/run_lock.h"
#include "platform/process.h"
#include "support/test_support.h"
#include "support/window_run.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <unistd.h>

namespace fs = std::filesystem;
using test_support::fill_details;
using test_support::Gate;
using test_support::read_file;
using test_support::wait_for_run_end;
using test_support::write_file;

namespace {

// Empty parts are kept, so a log that ends in a line break yields one empty string at the end:
// "a\n" gives "a" and "". Counts of lines include it.
QStringList log_lines(const MainWindow& window)
{
    return window.log_view()->toPlainText().split(QLatin1Char('\n'));
}

// Sorted because a directory iterator promises no order. It throws when the folder does not exist,
// so this is for folders that are known to be there.
std::vector<std::string> folder_names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets its own workspace, writes packs into its cache through open_window, fills in the
// details and clicks Upload. The run function is called on a worker thread, so tests wait for the
// run to end before they look at what it left. Tests that need a run to block, fail or write lines
// set their own function and then count in runs_ themselves where they need to.
class UploadTest : public ::testing::Test {
protected:
    // Writes the packs into the cache and opens a window on them, with a run stand-in that
    // counts its calls and keeps the credentials it was handed.
    std::unique_ptr<MainWindow> open_window(const std::map<std::string, std::map<std::string, std::string>>& cache)
    {
        // The lists come from the same map as the files, so the window starts out showing exactly
        // the packs that are in the cache.
        PackLists packs;
        for (const auto& [key, files] : cache) {
            for (const auto& [name, bytes] : files) {
                write_file(engine::workspace().cache / key / name, bytes);
                packs[key].push_back(name);
            }
        }
        auto window = std::make_unique<MainWindow>(packs, std::vector<Json>{});
        window->upload_action().set_run_function([this](LogSink*) -> std::optional<std::string> {
            ++runs_;
            // Copied from inside the run, so it holds what the engine would read at that moment
            // and not what the window's fields say later.
            handed_over_ = engine::run_credentials();
            return std::nullopt;
        });
        return window;
    }

    fs::path downloads() const { return engine::workspace().downloads; }

    test_support::WindowWorkspace workspace_;
    // Atomic because the worker counts while the GUI thread may be reading.
    std::atomic<int> runs_{0};
    // A plain value written on the worker: read it after wait_for_run_end has returned.
    engine::RunCredentials handed_over_;
};

TEST_F(UploadTest, OkPressed_OneFieldEmpty_RestagesWritesMessageAndStartsNoRun)
{
    struct Case {
        const char* empty_field;
        // A pointer to the member function that returns the field, so one loop can clear a
        // different field of a fully filled window in each case.
        QLineEdit* (MainWindow::*entry)() const;
        const char* label; // as the line after the message names it
    };
    const Case cases[] = {
        {"server DNS", &MainWindow::server_dns_entry, "Server DNS"},
        {"administrator", &MainWindow::admin_entry, "Zenthora Administrator"},
        {"password", &MainWindow::password_entry, "Zenthora Administrator Password"},
        {"token", &MainWindow::token_entry, "API Token"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.empty_field);
        auto window = open_window({{"macos", {{"Wi-Fi.zip", "wifi"}, {"Printers.zip", "printers"}}}});
        // Wi-Fi.zip is in the cache but not ticked, and the leftover file is in downloads already.
        // Finding Printers.zip alone afterwards shows that staging emptied the folder and copied
        // the ticked pack before the empty field stopped the Upload.
        write_file(downloads() / "Left over.zip", "from the last Upload");
        test_support::tick_pack(*window, "macos", "Printers.zip");
        fill_details(*window);
        (window.get()->*test.entry)()->clear();

        window->upload_button()->click();

        EXPECT_EQ(folder_names(downloads()), std::vector<std::string>{"Printers.zip"});
        EXPECT_EQ(read_file(downloads() / "Printers.zip"), "printers");
        // The message, its empty line, and the line that names the empty field.
        EXPECT_TRUE(window->log_view()->toPlainText().endsWith(QStringLiteral("\nPlease add all server details\n\n") +
                                                              QStringLiteral("Empty field: ") +
                                                              QString::fromUtf8(test.label) + QStringLiteral("\n")))
            << window->log_view()->toPlainText().toStdString();
        EXPECT_FALSE(window->upload_action().running());
        EXPECT_TRUE(window->upload_button()->isEnabled());
        // Details that are not complete are not handed to the engine, not even the three that were
        // filled in.
        EXPECT_FALSE(engine::run_credentials().complete());
        // Lets waiting events be handled first, so that a run started by mistake has a chance to
        // be counted.
        QApplication::processEvents();
        EXPECT_EQ(runs_, 0);
    }
}

// Ticking nothing is no error: downloads is emptied, a run starts all the same, and the log says
// once that no pack was ticked.
TEST_F(UploadTest, OkPressed_NoRowCheckedAllDetails_DownloadsEmptyAndRunStarts)
{
    auto window = open_window({{"macos", {{"Wi-Fi.zip", "wifi"}}}, {"reports", {{"Inventory.zip", "inventory"}}}});
    write_file(downloads() / "Left over.zip", "from the last Upload");
    fill_details(*window);

    window->upload_button()->click();
    ASSERT_TRUE(wait_for_run_end(*window));

    EXPECT_TRUE(fs::is_directory(downloads()));
    EXPECT_TRUE(folder_names(downloads()).empty());
    EXPECT_EQ(runs_, 1);
    EXPECT_TRUE(window->upload_action().process_checked().empty());
    // Trimmed so that the search depends on the words and not on the line breaks or blanks around
    // them.
    const QString nothing_ticked = UploadAction::nothing_ticked.trimmed();
    EXPECT_EQ(window->log_view()->toPlainText().count(nothing_ticked), 1);

    // With a pack ticked the run starts without that line.
    window->tabs().front().tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    window->upload_button()->click();
    ASSERT_TRUE(wait_for_run_end(*window));
    EXPECT_EQ(runs_, 2);
    // The log keeps the text of the first run, so a count that is still 1 means the second run
    // added no such line.
    EXPECT_EQ(window->log_view()->toPlainText().count(nothing_ticked), 1);
}

TEST_F(UploadTest, OkPressed_DetailsWithBlanks_HandedToTheEngineExactlyAsTyped)
{
    // No packs are needed, since a run also starts with nothing ticked. The spaces and the tab are
    // put at both ends and in the middle because a blank can be a real part of a password.
    auto window = open_window({});
    window->server_dns_entry()->setText(QStringLiteral(" zt.example.org "));
    window->admin_entry()->setText(QStringLiteral("zt admin "));
    window->password_entry()->setText(QStringLiteral(" p@ss word "));
    window->token_entry()->setText(QStringLiteral("\ttoken"));

    window->upload_button()->click();
    ASSERT_TRUE(wait_for_run_end(*window));

    // Asserted first: without a run, handed_over_ would be empty and the comparisons below would
    // only repeat that one failure.
    ASSERT_EQ(runs_, 1);
    EXPECT_EQ(handed_over_.server_dns, " zt.example.org ");
    EXPECT_EQ(handed_over_.admin_user, "zt admin ");
    EXPECT_EQ(handed_over_.admin_password, " p@ss word ");
    EXPECT_EQ(handed_over_.api_token, "\ttoken");
}

// downloads has no subfolders, so two packs of the same name compete for one file and the Android
// copy has to win over the iOS one. The selection still lists the name under both tabs.
TEST_F(UploadTest, OkPressed_SameNameOnIosAndAndroidTabs_AndroidCopyStays)
{
    auto window = open_window({
        {"ios", {{"Shared.zip", "the iOS pack"}, {"Passcode.zip", "passcode"}}},
        {"android", {{"Shared.zip", "the Android pack"}}},
        {"tvos", {{"Rooms.zip", "rooms"}}},
    });
    test_support::tick_pack(*window, "ios", "Shared.zip");
    test_support::tick_pack(*window, "ios", "Passcode.zip");
    test_support::tick_pack(*window, "android", "Shared.zip");
    fill_details(*window);

    window->upload_button()->click();
    ASSERT_TRUE(wait_for_run_end(*window));

    EXPECT_EQ(folder_names(downloads()), (std::vector<std::string>{"Passcode.zip", "Shared.zip"}));
    EXPECT_EQ(read_file(downloads() / "Shared.zip"), "the Android pack");
    const auto& selection = window->upload_action().process_checked();
    // The selection is keyed by the tab's label, iOS, and not by the cache key ios. A tab with
    // nothing ticked, such as tvOS, has no entry at all.
    EXPECT_EQ(selection.at(QStringLiteral("iOS")), (std::vector<std::string>{"Passcode.zip", "Shared.zip"}));
    EXPECT_EQ(selection.at(QStringLiteral("Android")), std::vector<std::string>{"Shared.zip"});
    EXPECT_EQ(selection.count(QStringLiteral("tvOS")), 0u);
    EXPECT_EQ(runs_, 1);
}

TEST_F(UploadTest, OkPressed_PackRemovedFromCacheAfterStartUp_NamesItStagesOthersStartsNoRun)
{
    auto window = open_window({
        {"macos", {{"Wi-Fi.zip", "wifi"}, {"Printers.zip", "printers"}}},
        {"windows", {{"Defender.zip", "defender"}}},
        {"reports", {{"Inventory.zip", "inventory"}}},
    });
    test_support::tick_pack(*window, "macos", "Wi-Fi.zip");
    test_support::tick_pack(*window, "macos", "Printers.zip");
    test_support::tick_pack(*window, "windows", "Defender.zip");
    test_support::tick_pack(*window, "reports", "Inventory.zip");
    // Removed after the window has built its lists, so the rows exist and stay ticked while their
    // files are gone.
    fs::remove(engine::workspace().cache / "macos" / "Wi-Fi.zip");
    fs::remove(engine::workspace().cache / "reports" / "Inventory.zip");
    fill_details(*window);

    window->upload_button()->click();
    QApplication::processEvents();

    // A missing pack does not break off the staging: the packs that are still there are copied,
    // across tabs, although no run follows.
    EXPECT_EQ(folder_names(downloads()), (std::vector<std::string>{"Defender.zip", "Printers.zip"}));
    const QStringList lines = log_lines(*window);
    EXPECT_TRUE(lines.contains(QStringLiteral("    Wi-Fi.zip (macOS)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("    Inventory.zip (Reports)")));
    // The log names the missing packs alone; one that was staged must not appear among them.
    EXPECT_FALSE(window->log_view()->toPlainText().contains(QStringLiteral("Printers.zip")));
    EXPECT_TRUE(window->log_view()->toPlainText().contains(QStringLiteral("The upload did not start.")));
    EXPECT_FALSE(window->upload_action().running());
    EXPECT_EQ(runs_, 0);
}

TEST_F(UploadTest, OkPressed_FileStandsWhereDownloadsGoes_SaysSoAndStartsNoRun)
{
    auto window = open_window({{"macos", {{"Wi-Fi.zip", "wifi"}}}});
    test_support::tick_pack(*window, "macos", "Wi-Fi.zip");
    fill_details(*window);
    // A plain file now takes the place of the folder, so emptying it has to fail.
    write_file(downloads(), "not a folder");

    window->upload_button()->click();
    QApplication::processEvents();

    const QString log = window->log_view()->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("The chosen packs could not be staged: Cannot empty the folder")));
    EXPECT_TRUE(log.contains(QStringLiteral("The upload did not start.")));
    // The failed staging must leave the file as it was and not delete it to make room.
    EXPECT_EQ(read_file(downloads()), "not a folder");
    EXPECT_FALSE(window->upload_action().running());
    EXPECT_EQ(runs_, 0);
}

// A run that returns either result, or fails with an exception, leaves the indicator hidden at
// 0 and Upload available; an exception is reported as one line.
TEST_F(UploadTest, RunEnds_AnyResultOrException_IndicatorHiddenAtZeroAndUploadAvailable)
{
    struct Case {
        const char* name;
        std::function<std::optional<std::string>()> end;
        const char* reported; // the line an exception leaves, or nullptr
    };
    // The two returned results leave no line about a stop; the two exceptions do. The thrown
    // number checks that something other than a std::exception is caught on the worker as well,
    // since an exception that escaped a thread would end the program. The message of the RunError
    // appears with its own full stop, and the fixed sentence follows it.
    const Case cases[] = {
        {"completed", [] { return std::nullopt; }, nullptr},
        {"credential check failed", [] { return std::optional<std::string>("Error"); }, nullptr},
        {"engine error", []() -> std::optional<std::string> { throw engine::RunError("Pack x.zip cannot be read."); },
         "The upload stopped because of an unexpected error: Pack x.zip cannot be read.  Anything created on the "
         "server before this point remains there."},
        {"not a std::exception", []() -> std::optional<std::string> { throw 42; },
         "The upload stopped because of an unexpected error.  Anything created on the server before this point "
         "remains there."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto window = open_window({});
        window->show();
        fill_details(*window);
        // Keeps the run going until the indicator has reached 5, so a run cannot be over before
        // there was any movement to see.
        Gate advanced;
        std::vector<int> values_seen;
        QObject::connect(window->busy_indicator(), &QProgressBar::valueChanged, window.get(), [&](int value) {
            values_seen.push_back(value);
            if (value >= 5)
                advanced.open();
        });
        bool shown_at_start = false;
        // Visibility is noted at the moment the run starts, because after the run the indicator is
        // hidden again.
        QObject::connect(&window->upload_action(), &UploadAction::run_started, window.get(),
                         [&] { shown_at_start = window->busy_indicator()->isVisible(); });
        std::atomic<bool> gate_opened{false};
        window->upload_action().set_run_function([&](LogSink*) {
            // The result of the wait is kept: false means the gate was not opened, so the
            // indicator stood still during the run.
            gate_opened = advanced.wait();
            return test.end();
        });

        window->upload_button()->click();
        ASSERT_TRUE(wait_for_run_end(*window));

        EXPECT_TRUE(shown_at_start);
        EXPECT_TRUE(gate_opened) << "the indicator did not advance during the run";
        EXPECT_FALSE(window->busy_indicator()->isVisible());
        EXPECT_EQ(window->busy_indicator()->value(), 0);
        // After the end, the event loop turns for another 200 ms. A timer still driving the
        // indicator would add values in that time.
        const std::size_t after_end = values_seen.size();
        QEventLoop settle;
        QTimer::singleShot(200, &settle, &QEventLoop::quit);
        settle.exec();
        EXPECT_EQ(values_seen.size(), after_end) << "the indicator kept moving after the run";
        EXPECT_TRUE(window->upload_button()->isEnabled());
        const QStringList lines = log_lines(*window);
        // Asks for a single line that matches in full, so an exception reported twice, or broken
        // over two lines, is noticed too.
        const auto stopped = lines.filter(QStringLiteral("The upload stopped"));
        if (test.reported) {
            ASSERT_EQ(stopped.size(), 1);
            EXPECT_EQ(stopped.front().toStdString(), test.reported);
        } else {
            EXPECT_TRUE(stopped.isEmpty());
        }
    }
}

TEST_F(UploadTest, BusyIndicator_DuringRun_BelowTheButtonsWithTheirPadding)
{
    auto window = open_window({});
    window->show();
    fill_details(*window);
    Gate finish;
    window->upload_action().set_run_function([&](LogSink*) {
        finish.wait();
        return std::nullopt;
    });
    QRect indicator;
    QRect upload;
    QRect select_all;
    // The places are measured while the run is blocked, because the indicator is shown just during
    // a run. The gate is opened last, so the run cannot end and hide it before the geometry is
    // read.
    QObject::connect(&window->upload_action(), &UploadAction::run_started, window.get(), [&] {
        QApplication::processEvents(); // let the column lay the indicator out
        indicator = window->busy_indicator()->geometry();
        upload = window->upload_button()->geometry();
        select_all = window->select_all_button()->geometry();
        finish.open();
    });

    window->upload_button()->click();
    ASSERT_TRUE(wait_for_run_end(*window));

    // The rectangles stay invalid if run_started was not signalled; the comparisons would then be
    // about nothing.
    ASSERT_TRUE(indicator.isValid());
    // From top to bottom the order is Upload, Select/Deselect All, indicator. The indicator has
    // the left edge and width of the Upload button, and the column starts 20 pixels in.
    EXPECT_GE(indicator.top(), select_all.bottom());
    EXPECT_GE(select_all.top(), upload.bottom());
    EXPECT_EQ(indicator.left(), upload.left());
    EXPECT_EQ(indicator.width(), upload.width());
    EXPECT_EQ(upload.left(), 20);
}

TEST_F(UploadTest, OkPressed_WhileRunGoesOn_RefusedWithLogLineAndFoldersUntouched)
{
    auto window = open_window({{"macos", {{"Wi-Fi.zip", "wifi"}}}});
    test_support::tick_pack(*window, "macos", "Wi-Fi.zip");
    fill_details(*window);
    Gate finish;
    window->upload_action().set_run_function([&](LogSink*) {
        ++runs_;
        finish.wait();
        return std::nullopt;
    });

    window->upload_button()->click();
    QApplication::processEvents();
    ASSERT_TRUE(window->upload_action().running());
    EXPECT_FALSE(window->upload_button()->isEnabled());
    window->upload_button()->click(); // a disabled button ignores the click
    // Without its cached file the pack could not be staged a second time. If the refused click
    // emptied downloads, Wi-Fi.zip would be missing there for good and the check below would fail.
    fs::remove(engine::workspace().cache / "macos" / "Wi-Fi.zip");
    // Calls the slot directly, past the disabled button, so the action itself has to refuse while
    // a run goes on.
    window->upload_action().ok_pressed(); // a click that was already on its way

    // One line, from the direct call: the click on the disabled button leaves none.
    EXPECT_EQ(log_lines(*window).filter(UploadAction::refused_while_running).size(), 1);
    EXPECT_EQ(read_file(downloads() / "Wi-Fi.zip"), "wifi") << "downloads was emptied under the running run";
    finish.open();
    ASSERT_TRUE(wait_for_run_end(*window));
    EXPECT_EQ(runs_, 1);
    EXPECT_TRUE(window->upload_button()->isEnabled());
}

// A console run (or another window) on the same base folder holds its lock: Upload empties
// nothing and starts nothing, and says who has the folder. The window's own run holds the lock
// until its worker ends.
TEST_F(UploadTest, OkPressed_AnotherRunHoldsTheFolder_RefusedNamingItFoldersUntouched)
{
    auto window = open_window({{"macos", {{"Wi-Fi.zip", "wifi"}}}});
    write_file(downloads() / "Left over.zip", "from the other run");
    test_support::tick_pack(*window, "macos", "Wi-Fi.zip");
    fill_details(*window);
    std::vector<std::string> said;
    const auto say = [&said](const std::string& line) { said.push_back(line); };
    {
        // Held until the end of this block. The second half of the test needs the folder to be
        // free again, so the block's braces are part of the test.
        const auto other = engine::RunLock::take(engine::workspace(), engine::console_program, {}, say);
        ASSERT_TRUE(other);

        window->upload_button()->click();
        QApplication::processEvents();

        EXPECT_TRUE(window->log_view()->toPlainText().contains(
            QStringLiteral("Another run is using the folder ") +
            QString::fromStdString(engine::workspace().base_folder.string()) + QStringLiteral(": main_app, started ")))
            << window->log_view()->toPlainText().toStdString();
        // The leftover file proves the order: the lock is asked for before downloads is emptied,
        // so the other run keeps the packs it is working on.
        EXPECT_EQ(folder_names(downloads()), std::vector<std::string>{"Left over.zip"});
        EXPECT_FALSE(window->upload_action().running());
        EXPECT_TRUE(window->upload_button()->isEnabled());
        EXPECT_EQ(runs_, 0);
    }

    Gate finish;
    bool refused_during_run = false;
    window->upload_action().set_run_function([&](LogSink*) {
        ++runs_;
        // Tries to take the lock from inside the window's own run and expects a refusal. The
        // refusal's text goes to said on the worker thread, which is read after the run has ended.
        refused_during_run = !engine::RunLock::take(engine::workspace(), engine::console_program, {}, say);
        finish.wait();
        return std::nullopt;
    });
    window->upload_button()->click();
    // Opened before the run is waited for. The attempt on the lock comes before finish.wait() in
    // the run, so it has been made by the time the run can end.
    finish.open();
    ASSERT_TRUE(wait_for_run_end(*window));
    EXPECT_EQ(runs_, 1);
    EXPECT_TRUE(refused_during_run) << "the window's run did not hold the folder";
    ASSERT_FALSE(said.empty());
    // The refusal names the program that holds the folder, here the window's and not the
    // console's.
    EXPECT_NE(said.back().find(": Zenthora Uploader, started "), std::string::npos) << said.back();
    // The lock taken here is a temporary and is released at the end of this statement.
    EXPECT_TRUE(engine::RunLock::take(engine::workspace(), engine::console_program, {}, say))
        << "the lock outlived the window's run";
}

TEST_F(UploadTest, WorkerLines_ManyWrittenOnTheWorker_ArriveInOrderAtTheEndScrolledThere)
{
    auto window = open_window({});
    window->show();
    fill_details(*window);
    // Enough lines to overflow the log view; with few of them the scroll bar would have no range
    // and its position would say nothing.
    constexpr int count = 300;
    std::atomic<bool> on_worker{false};
    window->upload_action().set_run_function([&](LogSink* log_view) {
        // The application object lives on the GUI thread, so another current thread means the run
        // is on a worker.
        on_worker = QThread::currentThread() != QApplication::instance()->thread();
        for (int i = 0; i < count; ++i)
            engine::log_text(log_view, "line " + std::to_string(i));
        return std::nullopt;
    });
    // Includes the empty string after the last line break, which later becomes the empty line
    // before the window's message.
    const int lines_before = log_lines(*window).size();

    window->upload_button()->click();
    ASSERT_TRUE(wait_for_run_end(*window));

    EXPECT_TRUE(on_worker);
    const QStringList lines = log_lines(*window);
    // Nothing is ticked: before the run's lines the window says so, after an empty line.
    const int window_lines = 2;
    ASSERT_EQ(lines.size(), lines_before + window_lines + count);
    EXPECT_TRUE(lines.at(lines_before).startsWith(QStringLiteral("No pack is ticked"))) << lines.at(lines_before).toStdString();
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(lines.at(lines_before - 1 + window_lines + i).toStdString(), "line " + std::to_string(i));
    QScrollBar* bar = window->log_view()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    // The view has followed the text to its end instead of staying where it was.
    EXPECT_EQ(bar->value(), bar->maximum());
}

// The run blocks (as in a request that takes long to answer) until the GUI thread has shown it
// is still turning: the indicator advances and a click on Select/Deselect All is handled.
TEST_F(UploadTest, EventLoop_RunBlocks_KeepsTurningAndHandlesClicks)
{
    auto window = open_window({{"macos", {{"Wi-Fi.zip", "wifi"}}}});
    window->show();
    fill_details(*window);
    Gate answered;
    std::atomic<bool> released_by_gui{false};
    window->upload_action().set_run_function([&](LogSink*) {
        // True only if the GUI thread opened the gate, which it does from the slot below while
        // this worker is blocked.
        released_by_gui = answered.wait();
        return std::nullopt;
    });
    // A plain int is enough, since the slot runs on the GUI thread, where the test also reads it.
    int advances = 0;
    QObject::connect(window->busy_indicator(), &QProgressBar::valueChanged, window.get(), [&](int) {
        // Equal to 10 and not at least 10, so the button is clicked once: a second click would
        // take the tick away again. The gate opens if the row really is ticked, so the click must
        // have been handled and not just sent.
        if (++advances == 10) {
            window->select_all_button()->click();
            const QTreeWidget* tree = window->tabs().front().tree;
            if (tree->topLevelItem(0)->checkState(0) == Qt::Checked)
                answered.open();
        }
    });

    window->upload_button()->click();
    ASSERT_TRUE(wait_for_run_end(*window));

    EXPECT_TRUE(released_by_gui) << "the GUI thread did not turn while the run blocked";
    EXPECT_GE(advances, 10);
}

// Tests of closing the window with a run that stays blocked for as long as the test wants.
class CloseDuringRunTest : public UploadTest {
protected:
    // A shown window whose run has started and waits for finish.
    std::unique_ptr<MainWindow> window_with_blocked_run(Gate& finish)
    {
        auto window = open_window({});
        window->show();
        fill_details(*window);
        // The run refers to the caller's gate, so the gate must outlive the run: open it and wait
        // for the run to end before it goes out of scope, unless the whole process ends first.
        window->upload_action().set_run_function([&finish](LogSink*) {
            finish.wait();
            return std::nullopt;
        });
        window->upload_button()->click();
        QApplication::processEvents();
        return window;
    }
};

TEST_F(CloseDuringRunTest, Close_AskedAndAnswered_ClosesOrStaysAsTheUserSays)
{
    struct Case {
        const char* name;
        bool during_run;
        bool confirm;
        bool expect_question;
        bool expect_end;
        bool expect_closed;
    };
    // Without a run the answer does not matter because nothing is asked. With a run, both the
    // closing and the end of the program depend on the answer.
    const Case cases[] = {
        {"no run: closes without a question", false, false, false, false, true},
        {"run, answered no: stays open", true, false, true, false, false},
        {"run, answered yes: program ends", true, true, true, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Gate finish;
        auto window = test.during_run ? window_with_blocked_run(finish) : open_window({});
        window->show();
        int questions = 0;
        int ends = 0;
        window->upload_action().set_close_confirmation([&] {
            ++questions;
            return test.confirm;
        });
        // Replaces the real end of the program by a count; otherwise the confirmed case would take
        // the test process with it.
        window->upload_action().set_program_end([&] { ++ends; });

        const bool closed = window->close();

        EXPECT_EQ(closed, test.expect_closed);
        EXPECT_EQ(window->isVisible(), !test.expect_closed);
        EXPECT_EQ(questions, test.expect_question ? 1 : 0);
        EXPECT_EQ(ends, test.expect_end ? 1 : 0);
        // Opened after the checks, so the run was still going when the window was asked to close.
        // It also has to end before the gate and the window are destroyed at the end of the round;
        // with no run this does nothing.
        finish.open();
        ASSERT_TRUE(wait_for_run_end(*window));
    }
}

TEST_F(CloseDuringRunTest, Close_DuringRunDefaultQuestionAnsweredNo_WindowStaysAndRunGoesOn)
{
    Gate finish;
    auto window = window_with_blocked_run(finish);
    // Answering no must not reach the end of the program, so any call here is a failure.
    window->upload_action().set_program_end([] { FAIL() << "the program was ended"; });
    QString question;
    // Set up before close(), which opens the question and waits for its answer. This test sets no
    // confirmation function, so the window's own message box is what appears.
    const test_support::ModalBoxAnswer answer([&](QMessageBox& box) {
        question = box.text();
        box.button(QMessageBox::No)->click();
    });

    EXPECT_FALSE(window->close());

    EXPECT_TRUE(question.contains(QStringLiteral("still running")));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->upload_action().running());
    finish.open();
    ASSERT_TRUE(wait_for_run_end(*window));
}

TEST_F(CloseDuringRunTest, Close_DuringRunConfirmed_ProcessEndsPromptlyWithStatusZero)
{
    // This style starts the test program anew for the child and runs this test there, instead of
    // going on in a forked copy. A fork copies just the calling thread, which does not suit a
    // program with worker threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The run is blocked on a gate that nobody opens, so the child can end with status 0 only if
    // the close ends the process without waiting for the worker. Getting past close() leads to
    // status 1.
    EXPECT_EXIT(
        {
            Gate never_opened;
            auto window = window_with_blocked_run(never_opened);
            window->upload_action().set_close_confirmation([] { return true; });
            window->close();
            std::fprintf(stderr, "the program went on after the close\n");
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The Admin tool the run waits on (an import) goes with the program: left running, it would
// finish behind the user's back and a resume would import its fileset again.
TEST_F(CloseDuringRunTest, Close_DuringAnAdminToolRunConfirmed_TheToolEndsWithTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The test's process, as the re-run of the test in the ending process sees it too.
    const auto tool_file = [](long long test_process) {
        // The file name is the one thing both processes agree on: the parent builds it from its
        // own process id, the child from its parent's.
        return fs::temp_directory_path() / ("zt-close-during-tool-" + std::to_string(test_process));
    };
    const fs::path written_by_tool = tool_file(::getpid());
    // Clears a file left under the same process id. The child runs this line too, but with its own
    // id, so it does not touch the file the parent will read.
    fs::remove(written_by_tool);
    // The child waits up to 5 seconds, 500 turns of 10 ms, for the tool to write its process id.
    // Closing sooner could end the program before there was a tool to stop. Status 0 again means
    // that close() did not return.
    EXPECT_EXIT(
        {
            const fs::path file = tool_file(::getppid());
            Gate never_opened;
            auto window = open_window({});
            window->show();
            fill_details(*window);
            window->upload_action().set_run_function([&file](LogSink*) {
                // The shell writes its own process id and exec then puts sleep in its place under
                // the same id, so the file names the process that really waits. Its 60 seconds are
                // far longer than the checks below, so it cannot seem to be stopped by ending on
                // its own.
                platform::run_child_and_wait({"/bin/sh", "-c", "echo $$ > '" + file.string() + "'; exec sleep 60"}, false);
                return std::nullopt;
            });
            window->upload_button()->click();
            for (int turn = 0; turn < 500 && test_support::read_file(file).empty(); ++turn)
                QThread::msleep(10);
            window->upload_action().set_close_confirmation([] { return true; });
            window->close();
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string tool = test_support::read_file(written_by_tool);
    fs::remove(written_by_tool);
    // Without an id the path below would be /proc/status, which does not exist, and the tool would
    // wrongly count as ended.
    ASSERT_FALSE(tool.empty()) << "the stand-in tool never started";
    // Takes the text up to the line break: "4321\n" leads to /proc/4321/status.
    const fs::path status = fs::path("/proc") / tool.substr(0, tool.find('\n')) / "status";
    // Gone, or a zombie left to init for reaping.
    bool ended = false;
    // The tool may take a moment to go after its parent, so it is given up to 3 seconds, 300 turns
    // of 10 ms.
    for (int turn = 0; turn < 300 && !ended; ++turn) {
        ended = !fs::exists(status) || test_support::read_file(status).find("State:\tZ") != std::string::npos;
        if (!ended)
            QThread::msleep(10);
    }
    EXPECT_TRUE(ended) << "the Admin tool outlived the closed window";
}

} // namespace
