#include "app/log_view_menu.h"

#include "app/log_view_text.h"
#include "common/input_limits.h"
#include "platform/file_io.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QUrl>

#include <system_error>

namespace fs = std::filesystem;

namespace {

// Goes through UTF-16, so that names outside the system's narrow character set survive.
QString qt_path(const fs::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

// A path as the host writes it (backslashes on Windows): the file dialog gives forward slashes.
QString shown_path(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

const QString LogViewMenu::save_log_as_text = QStringLiteral("Save Log As\u2026");
const QString LogViewMenu::copy_all_text = QStringLiteral("Copy All");
const QString LogViewMenu::open_logs_folder_text = QStringLiteral("Open Logs Folder");
const QString LogViewMenu::default_log_name = QStringLiteral("Zenthora Uploader log.txt");

// The view is also the parent, so this object is deleted with it. The setters below replace the
// defaults given here.
LogViewMenu::LogViewMenu(QPlainTextEdit* view, std::function<fs::path()> logs_folder)
    : QObject(view),
      view_(view),
      logs_folder_(std::move(logs_folder)),
      choose_save_file_([view](const QString& suggested) {
          return QFileDialog::getSaveFileName(view, QStringLiteral("Save Log As"), suggested,
                                              QStringLiteral("Log files (*.log *.txt);;All files (*)"));
      }),
      run_log_([] { return fs::path(); }),
      save_folder_([] {
          return fs::path(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdU16String());
      }),
      open_folder_([](const QUrl& folder) { return QDesktopServices::openUrl(folder); })
{
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, &LogViewMenu::show_menu);
}

void LogViewMenu::set_save_file_chooser(std::function<QString(const QString&)> choose)
{
    choose_save_file_ = std::move(choose);
}

void LogViewMenu::set_run_log(std::function<fs::path()> run_log)
{
    run_log_ = std::move(run_log);
}

void LogViewMenu::set_save_folder(std::function<fs::path()> folder)
{
    save_folder_ = std::move(folder);
}

void LogViewMenu::set_folder_opener(std::function<bool(const QUrl&)> open)
{
    open_folder_ = std::move(open);
}

QMenu* LogViewMenu::build_menu()
{
    QMenu* menu = view_->createStandardContextMenu();
    QAction* first = menu->actions().value(0);
    QAction* save = new QAction(save_log_as_text, menu);
    QAction* copy = new QAction(copy_all_text, menu);
    QAction* open = new QAction(open_logs_folder_text, menu);
    // The file dialog opens once the menu has closed and its action has returned: opened from
    // inside the action, its event loop let the menu delete itself under its own feet (under Wine,
    // a write through a freed pointer once the dialog was confirmed with Return).
    connect(save, &QAction::triggered, this, &LogViewMenu::save_log_as, Qt::QueuedConnection);
    connect(copy, &QAction::triggered, this, &LogViewMenu::copy_all);
    connect(open, &QAction::triggered, this, &LogViewMenu::open_logs_folder);
    menu->insertActions(first, {save, copy, open});
    menu->insertSeparator(first);
    return menu;
}

void LogViewMenu::show_menu(const QPoint& position)
{
    QMenu* menu = build_menu();
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A scroll area reports the position in its viewport's coordinates, not its own, so the
    // viewport does the mapping.
    menu->popup(view_->viewport()->mapToGlobal(position));
}

void LogViewMenu::save_log_as()
{
    // The run's own name, so that a saved log still says when its run was; kept apart from
    // cache/logs, where only the newest runs stay.
    const fs::path run_log = run_log_();
    const fs::path name = run_log.empty() ? fs::path(default_log_name.toStdU16String()) : run_log.filename();
    const QString suggested = shown_path(qt_path(save_folder_() / name));
    const QString chosen = choose_save_file_(suggested);
    if (chosen.isEmpty())
        return;
    try {
        write_file_whole(fs::path(chosen.toStdU16String()), log_bytes());
    } catch (const FileError& error) {
        append_to_log_view(view_, QStringLiteral("\nThe log could not be saved: ") + QString::fromStdString(error.what()));
        return;
    }
    append_to_log_view(view_, QStringLiteral("\nThe log was saved as ") + shown_path(chosen));
}

void LogViewMenu::copy_all()
{
    QGuiApplication::clipboard()->setText(QString::fromUtf8(log_bytes()));
}

// The run's log file holds every line the run wrote, whatever became of the view since; without
// one (no run yet, or its file gone) the view is all there is.
std::string LogViewMenu::log_bytes() const
{
    const fs::path run_log = run_log_();
    if (!run_log.empty()) {
        try {
            return read_file_bytes(run_log, input_limits::max_run_log_bytes);
        } catch (const FileError&) {
        }
    }
    return view_->toPlainText().toUtf8().toStdString();
}

void LogViewMenu::open_logs_folder()
{
    // A window that has not run yet has no logs folder; opening it empty is still a fair answer.
    const fs::path folder = logs_folder_();
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    if (!open_folder_(QUrl::fromLocalFile(qt_path(folder))))
        append_to_log_view(view_, QStringLiteral("\nThe logs folder could not be opened: ") + shown_path(qt_path(folder)));
}
