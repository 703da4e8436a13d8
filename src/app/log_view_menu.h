// The log view's context menu: "Save Log As…", "Copy All" and "Open Logs Folder" above the
// view's usual editing actions.
#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <string>

class QMenu;
class QPlainTextEdit;
class QPoint;
class QUrl;

class LogViewMenu : public QObject {
    Q_OBJECT

public:
    // logs_folder: asked each time, as the folders are fixed after the window may be built.
    LogViewMenu(QPlainTextEdit* view, std::function<std::filesystem::path()> logs_folder);

    // The log file of the last run, whose name Save Log As proposes; empty: none yet.
    void set_run_log(std::function<std::filesystem::path()> run_log);
    // Where Save Log As proposes to save: the user's documents folder unless a test says otherwise.
    void set_save_folder(std::function<std::filesystem::path()> folder);

    // Tests answer the file dialog here: the chosen file, empty for Cancel.
    void set_save_file_chooser(std::function<QString(const QString& suggested)> choose);
    // Tests see the folder that would be opened here; true when it could be.
    void set_folder_opener(std::function<bool(const QUrl&)> open);

    // The menu as the view shows it; the caller owns it.
    QMenu* build_menu();

    // The last run's log file when there is one, else the whole view, written whole; a failure is
    // said in the log view.
    void save_log_as();
    // The same text, onto the clipboard.
    void copy_all();
    void open_logs_folder();

    static const QString save_log_as_text;
    static const QString copy_all_text;
    static const QString open_logs_folder_text;
    // The name proposed before any run has kept a log.
    static const QString default_log_name;

private:
    void show_menu(const QPoint& position);
    std::string log_bytes() const;

    QPlainTextEdit* view_;
    std::function<std::filesystem::path()> logs_folder_;
    std::function<QString(const QString&)> choose_save_file_;
    std::function<std::filesystem::path()> run_log_;
    std::function<std::filesystem::path()> save_folder_;
    std::function<bool(const QUrl&)> open_folder_;
};
