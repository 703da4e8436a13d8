/*
 * Drives a MainWindow from a test as a user would: fills in the entries, ticks packs, clicks
 * Upload and answers the message box that comes up. Box answers come from a timer, since a modal
 * box can hold its caller in an event loop of its own. Waits for a run or a script spin a local
 * event loop, and hang_guard bounds them and Gate::wait(), so a stuck test gets a failure value
 * back.
 */
#include "support/window_run.h"

#include "app/dev_script.h"
#include "app/main_window.h"
#include "app/upload.h"
#include "common/path_text.h"
#include "engine/base/workspace.h"
#include "engine/run/engine_start.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

namespace test_support {

WindowWorkspace::WindowWorkspace()
{
    engine::workspace().media = std::filesystem::path(ZT_SOURCE_DIR) / "media";
    engine::run_credentials() = engine::RunCredentials();
}

WindowWorkspace::~WindowWorkspace()
{
    engine::run_credentials() = engine::RunCredentials();
}

ModalBoxAnswer::ModalBoxAnswer(std::function<void(QMessageBox& box)> answer)
{
    QObject::connect(&timer_, &QTimer::timeout, [this, answer = std::move(answer)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Nothing modal yet, or something other than a message box: look again at the next tick.
        if (box == nullptr)
            return;
        // Stopped before the answer, which may let events run and would otherwise be called again
        // for the same or a later box.
        timer_.stop();
        answer(*box);
    });
    timer_.start(10);
}

void tick_pack(MainWindow& window, const std::string& key, const std::string& name)
{
    // A key or name that matches no row changes nothing and reports nothing.
    for (const MainWindow::Tab& tab : window.tabs()) {
        if (tab.key != key)
            continue;
        for (int row = 0; row < tab.tree->topLevelItemCount(); ++row) {
            if (tab.tree->topLevelItem(row)->text(0).toStdString() == name)
                tab.tree->topLevelItem(row)->setCheckState(0, Qt::Checked);
        }
    }
}

void fill_details(MainWindow& window, const std::string& server)
{
    window.server_dns_entry()->setText(QString::fromStdString(server));
    window.admin_entry()->setText(QStringLiteral("admin"));
    window.password_entry()->setText(QStringLiteral("secret"));
    window.token_entry()->setText(QStringLiteral("token"));
}

void Gate::open()
{
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

bool Gate::wait()
{
    std::unique_lock lock(mutex_);
    // An already open gate returns true at once; false means hang_guard ran out first.
    return changed_.wait_for(lock, hang_guard, [this] { return open_; });
}

SeenBox seen_box(const QMessageBox& box)
{
    SeenBox seen;
    seen.title = box.windowTitle();
    seen.text = box.text();
    for (const QAbstractButton* button : box.buttons())
        seen.buttons.push_back(button->text());
    // Sorted so that a test can compare the texts whatever order the box lists them in.
    seen.buttons.sort();
    seen.default_button = box.defaultButton() ? box.defaultButton()->text() : QString();
    seen.parent = box.parentWidget();
    seen.modal = box.isModal();
    return seen;
}

std::function<void(QMessageBox&)> click_button(const char* text)
{
    // Keeps the pointer, not a copy, so text must outlive the returned function, as a string
    // literal does.
    return [text](QMessageBox& box) {
        for (QAbstractButton* button : box.buttons())
            if (button->text() == QLatin1String(text))
                button->click();
    };
}

std::function<void(QMessageBox&)> press_key_on(Qt::Key key)
{
    return [key](QMessageBox& box) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&box, &event);
    };
}

AnsweredUpload upload_answering_box(MainWindow& window, const std::function<void(QMessageBox&)>& answer)
{
    AnsweredUpload answered;
    // Set up before the click, because a box that runs its event loop inside click() holds up the
    // lines after it.
    ModalBoxAnswer box_answer([&answered, &answer](QMessageBox& box) {
        answered.box = seen_box(box);
        answer(box);
    });
    window.upload_button()->click();
    // Keeps a box that opens later, during the run, from being answered too.
    box_answer.stop();
    answered.run_ended = wait_for_run_end(window);
    return answered;
}

int run_script(MainWindow& window, const std::filesystem::path& file, const std::string& text)
{
    write_file(file, text);
    DeveloperScript script(window);
    QString error;
    if (!script.load(path_to_qstring(file), &error)) {
        ADD_FAILURE() << error.toStdString();
        return -1;
    }
    script.start();
    QEventLoop loop;
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(hang_guard), &loop,
                       [&loop] { loop.exit(-1); });
    QTimer ended;
    QObject::connect(&ended, &QTimer::timeout, &loop, [&] {
        // A window no longer visible ends the wait with 0; -1 means the time ran out or the script
        // did not load.
        if (!window.isVisible())
            loop.exit(0);
    });
    ended.start(10);
    return loop.exec();
}

bool wait_for_run_end(MainWindow& window)
{
    // Checked first, since the signal of a run already over has gone by and the loop would wait
    // out hang_guard.
    if (!window.upload_action().running())
        return true;
    QEventLoop loop;
    QObject::connect(&window.upload_action(), &UploadAction::run_finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(hang_guard), &loop, &QEventLoop::quit);
    loop.exec();
    // Either the signal or the time limit ends the loop, so running() decides the result.
    return !window.upload_action().running();
}

} // namespace test_support
