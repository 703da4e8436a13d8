#include "app/dev_script.h"

#include "app/log_view_menu.h"
#include "app/main_window.h"
#include "app/run_status_line.h"
#include "app/run_end_dialog.h"
#include "app/upload.h"
#include "common/json.h"
#include "common/path_text.h"
#include "platform/file_io.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <iostream>
#include <memory>
#include <utility>

namespace {

// Applies to the waits made by wait_until; the message there spells out the same two minutes. The
// wait for a dialog has no limit of its own.
constexpr std::chrono::seconds wait_limit{120};
constexpr int poll_interval_ms = 20;
// The application's exit status after a failed step.
constexpr int failed_status = 3;

// Returns null for an unknown name. The names must match those check_step accepts for "fill",
// because perform uses the result without testing it.
QLineEdit* field(const MainWindow& window, const QString& name)
{
    if (name == QLatin1String("server"))
        return window.server_dns_entry();
    if (name == QLatin1String("admin"))
        return window.admin_entry();
    if (name == QLatin1String("password"))
        return window.password_entry();
    if (name == QLatin1String("token"))
        return window.token_entry();
    return nullptr;
}

// Splits "word rest of line" at its first blank; the rest keeps every other blank.
std::pair<QString, QString> split_first_word(const QString& text)
{
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return {text, QString()};
    return {text.left(blank), text.mid(blank + 1)};
}

QString check_step(const QString& action, const QString& first, const QString& rest, const QString& argument)
{
    if (action == QLatin1String("upload") || action == QLatin1String("wait-running") ||
        action == QLatin1String("wait-idle") || action == QLatin1String("quit") || action == QLatin1String("forget"))
        return {};
    if (action == QLatin1String("remember"))
        return argument == QLatin1String("on") || argument == QLatin1String("off") ? QString()
                                                                                   : QStringLiteral("needs on or off");
    if (action == QLatin1String("check"))
        return first.isEmpty() || rest.isEmpty() ? QStringLiteral("needs a tab label and a pack name") : QString();
    if (action == QLatin1String("fill")) {
        const bool known = first == QLatin1String("server") || first == QLatin1String("admin") ||
                           first == QLatin1String("password") || first == QLatin1String("token");
        return known ? QString() : QStringLiteral("names no field (server, admin, password, token)");
    }
    if (action == QLatin1String("pause")) {
        bool number = false;
        return argument.toInt(&number) >= 0 && number ? QString() : QStringLiteral("needs a number of milliseconds");
    }
    if (action == QLatin1String("wait-log") || action == QLatin1String("wait-status") ||
        action == QLatin1String("screenshot") || action == QLatin1String("dump") ||
        action == QLatin1String("tab") || action == QLatin1String("menu-screenshot") ||
        action == QLatin1String("dialog-screenshot") || action == QLatin1String("answer") ||
        action == QLatin1String("save-log"))
        return argument.isEmpty() ? QStringLiteral("needs an argument") : QString();
    return QStringLiteral("is not an action");
}

// The window with the log view's context menu open where a right click in the view's upper
// left part would open it. The menu is painted onto the window's picture: a popup is a window of
// its own, which a picture of the main window does not hold.
QPixmap log_menu_picture(MainWindow& window)
{
    QPlainTextEdit* view = window.log_view();
    // The click point is converted to the window's coordinates, in which the picture is painted.
    // In a view of 600 by 400 it lies at (200, 80) from the view's corner, and the menu's upper
    // left corner goes there.
    const QPoint click = view->mapTo(&window, QPoint(view->width() / 3, view->height() / 5));
    const std::unique_ptr<QMenu> menu(window.log_menu().build_menu());
    // The menu is never shown, so its style and size are settled here before its picture is taken.
    menu->ensurePolished();
    menu->adjustSize();
    QPixmap picture = window.grab();
    QPainter painter(&picture);
    painter.drawPixmap(click, menu->grab());
    return picture;
}

// The window with a dialog over its middle, where a dialog with a parent opens. The dialog is
// a window of its own, which a picture of the main window does not hold, so it is painted on,
// with a frame, as the window system would draw one.
QPixmap dialog_picture(MainWindow& window, QDialog& dialog)
{
    QPixmap picture = window.grab();
    const QPixmap shown = dialog.grab();
    // A dialog of 300 by 200 in a picture of 800 by 600 gets its corner at (250, 200).
    const QPoint corner((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2);
    QPainter painter(&picture);
    painter.drawPixmap(corner, shown);
    painter.setPen(dialog.palette().color(QPalette::Dark));
    // drawRect paints one pixel beyond the rectangle's width and height, so only the upper left
    // corner is moved out. For a dialog over columns 250 to 549 the frame runs in columns 249 and
    // 550, covering none of it.
    painter.drawRect(QRect(corner, shown.size()).adjusted(-1, -1, 0, 0));
    return picture;
}

// What the dialog that closed the last run says, while it is open; null otherwise.
Json end_dialog_text(const MainWindow& window)
{
    const RunEndDialog* dialog = window.upload_action().run_end_dialog();
    return dialog != nullptr && dialog->isVisible() ? Json(dialog->text().toStdString()) : Json(nullptr);
}

void press_key(QWidget* widget, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// The save dialog as a user meets it: the file's name put over the proposed one, then Return.
// It is Qt's own dialog on every system, as the system's takes no keys from a script; what opens
// it, the menu and its action, is the window's own.
QString save_by_typing(QWidget* parent, const QString& suggested, const QString& file)
{
    QFileDialog dialog(parent, QStringLiteral("Save Log As"), suggested);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QTimer::singleShot(0, &dialog, [&dialog, file] {
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name == nullptr) {
            dialog.reject();
            return;
        }
        // Pasted over the proposed name, as a whole: typed a letter at a time, the dialog would
        // go into each folder named on the way.
        name->setFocus(Qt::OtherFocusReason);
        name->setText(file);
        press_key(name, Qt::Key_Return, QStringLiteral("\r"));
    });
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

// Searches nested widgets too and compares the full text, so an "&" that marks a shortcut key in
// the label has to be in the script as well. Null when no button matches.
QAbstractButton* button_labelled(QDialog& dialog, const QString& label)
{
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (button->text() == label)
            return button;
    }
    return nullptr;
}

} // namespace

DeveloperScript::DeveloperScript(MainWindow& window, QObject* parent) : QObject(parent), window_(window)
{
    poll_.setInterval(poll_interval_ms);
    dialog_poll_.setInterval(poll_interval_ms);
    connect(&dialog_poll_, &QTimer::timeout, this, &DeveloperScript::handle_dialog);
}

// Stops at the first bad line, with its number in *error, so a script with a mistake near the end
// fails before it has touched the window. Only a "#" in the first column starts a comment, and an
// action must also start there: a leading blank would give an empty action word.
bool DeveloperScript::load(const QString& file, QString* error)
{
    QFile script(file);
    if (!script.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("Cannot read the script ") + file + QStringLiteral(": ") + script.errorString();
        return false;
    }
    const QStringList lines = QString::fromUtf8(script.readAll()).split(QLatin1Char('\n'));
    for (qsizetype index = 0; index < lines.size(); ++index) {
        QString text = lines.at(index);
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        if (text.trimmed().isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        Step step;
        // Blank lines and comments are counted, so the number is the one an editor shows.
        step.line = static_cast<int>(index + 1);
        std::tie(step.action, step.argument) = split_first_word(text);
        // "fill token a b" gives the action "fill", the argument "token a b", the first word
        // "token" and the rest "a b". For "check" the tab label is therefore a single word, while
        // "tab" compares the whole argument.
        std::tie(step.first, step.rest) = split_first_word(step.argument);
        const QString problem = check_step(step.action, step.first, step.rest, step.argument);
        if (!problem.isEmpty()) {
            *error = file + QStringLiteral(", line ") + QString::number(step.line) + QStringLiteral(": ") + step.action +
                     QStringLiteral(" ") + problem;
            return false;
        }
        steps_.push_back(std::move(step));
    }
    return true;
}

void DeveloperScript::start()
{
    // Deferred until the event loop runs: QApplication::exit, which fail relies on, has no effect
    // before that.
    QTimer::singleShot(0, this, &DeveloperScript::run_next);
}

void DeveloperScript::run_next()
{
    while (next_ < steps_.size()) {
        const Step& step = steps_[next_++];
        if (step.action == QLatin1String("wait-log")) {
            const QString text = step.argument;
            wait_until([this, text] { return window_.log_view()->toPlainText().contains(text); }, step);
            return;
        }
        if (step.action == QLatin1String("save-log")) {
            if (!choose_save_log_as(step.argument)) {
                fail(step, QStringLiteral("the log view's menu did not open"));
                return;
            }
            wait_until([this] { return window_.log_view()->toPlainText().contains(QStringLiteral("The log was ")); }, step);
            return;
        }
        if (step.action == QLatin1String("wait-status")) {
            const QString text = step.argument;
            wait_until([this, text] { return window_.status_line()->full_text().contains(text); }, step);
            return;
        }
        if (step.action == QLatin1String("wait-running")) {
            wait_until([this] { return window_.upload_action().running() && window_.busy_indicator()->isVisible(); }, step);
            return;
        }
        if (step.action == QLatin1String("wait-idle")) {
            wait_until([this] { return !window_.upload_action().running(); }, step);
            return;
        }
        if (step.action == QLatin1String("quit") && window_.upload_action().running()) {
            // A run's last lines (COMPLETED., the summary) come before its worker has ended:
            // closing then would ask whether to end the run, a question nobody answers, and
            // the program would never end. quit comes again once the run has ended.
            --next_;
            wait_until([this] { return !window_.upload_action().running(); }, step);
            return;
        }
        if (step.action == QLatin1String("pause")) {
            QTimer::singleShot(step.argument.toInt(), this, &DeveloperScript::run_next);
            return;
        }
        QString error;
        if (!perform(step, &error)) {
            fail(step, error);
            return;
        }
    }
}

bool DeveloperScript::perform(const Step& step, QString* error)
{
    if (step.action == QLatin1String("check")) {
        for (const MainWindow::Tab& tab : window_.tabs()) {
            if (tab.label != step.first)
                continue;
            for (int row = 0; row < tab.tree->topLevelItemCount(); ++row) {
                if (tab.tree->topLevelItem(row)->text(0) == step.rest) {
                    tab.tree->topLevelItem(row)->setCheckState(0, Qt::Checked);
                    return true;
                }
            }
        }
        *error = QStringLiteral("no such tab and pack: ") + step.argument;
        return false;
    }
    if (step.action == QLatin1String("tab")) {
        for (int index = 0; index < window_.tab_control()->count(); ++index) {
            if (window_.tab_control()->tabText(index) == step.argument) {
                window_.tab_control()->setCurrentIndex(index);
                return true;
            }
        }
        *error = QStringLiteral("no such tab: ") + step.argument;
        return false;
    }
    if (step.action == QLatin1String("fill")) {
        QLineEdit* entry = field(window_, step.first);
        entry->setText(step.rest);
        // As when the user leaves the field: a server and user typed are looked up in the store.
        Q_EMIT entry->editingFinished();
        return true;
    }
    if (step.action == QLatin1String("remember")) {
        // A click, as the user's: unticking forgets.
        if (window_.remember_box()->isChecked() != (step.argument == QLatin1String("on")))
            window_.remember_box()->click();
        return true;
    }
    if (step.action == QLatin1String("forget")) {
        window_.forget_button()->click();
        return true;
    }
    if (step.action == QLatin1String("upload")) {
        window_.upload_button()->click();
        return true;
    }
    if (step.action == QLatin1String("screenshot")) {
        if (window_.grab().save(step.argument, "PNG"))
            return true;
        *error = QStringLiteral("cannot write ") + step.argument;
        return false;
    }
    if (step.action == QLatin1String("menu-screenshot")) {
        if (log_menu_picture(window_).save(step.argument, "PNG"))
            return true;
        *error = QStringLiteral("cannot write ") + step.argument;
        return false;
    }
    if (step.action == QLatin1String("dialog-screenshot") || step.action == QLatin1String("answer")) {
        (step.action == QLatin1String("answer") ? awaited_.button : awaited_.picture) = step.argument;
        awaited_.step = step;
        dialog_poll_.start();
        return true;
    }
    if (step.action == QLatin1String("dump")) {
        Json state = {
            {"log", window_.log_view()->toPlainText().toStdString()},
            {"server", window_.server_dns_entry()->text().toStdString()},
            {"admin", window_.admin_entry()->text().toStdString()},
            // Whether the secret fields hold anything, never what.
            {"password_filled", !window_.password_entry()->text().isEmpty()},
            {"token_filled", !window_.token_entry()->text().isEmpty()},
            {"remember", window_.remember_box()->isChecked()},
            {"upload_enabled", window_.upload_button()->isEnabled()},
            {"running", window_.upload_action().running()},
            {"busy_visible", window_.busy_indicator()->isVisible()},
            {"busy_value", window_.busy_indicator()->value()},
            {"status", window_.status_line()->full_text().toStdString()},
            {"end_dialog", end_dialog_text(window_)},
        };
        try {
            write_file_whole(qstring_to_path(step.argument), state.dump(2));
        } catch (const FileError& failure) {
            *error = QString::fromStdString(failure.what());
            return false;
        }
        return true;
    }
    // quit
    if (dialog_poll_.isActive()) {
        *error = QStringLiteral("no dialog opened for the dialog-screenshot or answer of line ") +
                 QString::number(awaited_.step.line);
        return false;
    }
    if (!window_.close()) {
        *error = QStringLiteral("the window did not close");
        return false;
    }
    return true;
}

// Right-click in the log view, then Save Log As chosen in its menu with Return.
bool DeveloperScript::choose_save_log_as(const QString& file)
{
    window_.log_menu().set_save_file_chooser(
        [this, file](const QString& suggested) { return save_by_typing(&window_, suggested, file); });
    LogView* view = window_.log_view();
    Q_EMIT view->customContextMenuRequested(view->viewport()->rect().center());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr)
        return false;
    for (QAction* action : menu->actions())
        if (action->text() == LogViewMenu::save_log_as_text)
            menu->setActiveAction(action);
    press_key(menu, Qt::Key_Return, QStringLiteral("\r"));
    return true;
}

void DeveloperScript::handle_dialog()
{
    // The cast gives null both when no modal widget is open and when it is not a QDialog; the
    // timer then tries again.
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible())
        return;
    dialog_poll_.stop();
    // Emptied before anything is done with the dialog, so that a step for the next dialog does not
    // start with this one's picture or button.
    const AwaitedDialog awaited = std::exchange(awaited_, AwaitedDialog());
    if (!awaited.picture.isEmpty() && !dialog_picture(window_, *dialog).save(awaited.picture, "PNG")) {
        fail(awaited.step, QStringLiteral("cannot write ") + awaited.picture);
        return;
    }
    // With a picture alone the dialog is left open. The picture is taken before the click below,
    // which may close the dialog.
    if (awaited.button.isEmpty())
        return;
    QAbstractButton* button = button_labelled(*dialog, awaited.button);
    if (button == nullptr) {
        fail(awaited.step, QStringLiteral("the dialog has no button ") + awaited.button);
        return;
    }
    button->click();
}

// Returns at once; the script goes on from the timer, with the first test after one interval. The
// step is captured by copy for the failure message.
void DeveloperScript::wait_until(std::function<bool()> condition, const Step& step)
{
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    // Drops the connection of the previous wait; otherwise its condition would be tested along
    // with the new one and could call run_next a second time.
    poll_.disconnect(this);
    connect(&poll_, &QTimer::timeout, this, [this, condition = std::move(condition), deadline, step] {
        if (condition()) {
            // Stopped before run_next, which may start the timer for another wait; stopping it
            // afterwards would end that new wait.
            poll_.stop();
            run_next();
        } else if (std::chrono::steady_clock::now() > deadline) {
            poll_.stop();
            fail(step, QStringLiteral("gave up after two minutes"));
        }
    });
    poll_.start();
}

// The action word only: the rest of a line may hold a password or a token.
void DeveloperScript::fail(const Step& step, const QString& reason)
{
    std::cerr << "Script line " << step.line << " (" << step.action.toStdString() << "): " << reason.toStdString()
              << std::endl;
    // Only asks the event loop to end, and code after it still runs, so the callers return without
    // starting another step.
    QApplication::exit(failed_status);
}
