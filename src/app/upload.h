// The Upload action: stages the ticked packs into downloads, hands the typed server details to
// the engine and runs the upload on a worker thread while the busy indicator moves. Only one
// run at a time: the run and the staging share downloads and extracted.
#pragma once

#include "app/lasting_worker.h"
#include "common/json.h"
#include "engine/engine.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LogSink;
class QUrl;
class RunEndDialog;
class StatusLineProgress;
class UploadView;

namespace engine {
class RunLock;
}

// The run driver as the window calls it: performs one run, writing its lines to the sink.
using RunFunction = std::function<std::optional<std::string>(LogSink*)>;

// The user's answer when the last run to the typed server stopped part-way over the same packs.
enum class ResumeAnswer {
    resume,     // take over from the stopped run, creating nothing it created
    upload_all, // a run of its own, as if no run had stopped
    cancel,     // nothing runs
};
// Asks the question, whose whole text is given, and returns the answer.
using ResumeQuestion = std::function<ResumeAnswer(const QString& question)>;

// Asked when the newest run completed on the typed server with exactly the packs now staged, whose
// whole text is given; true uploads them again, creating a second copy of every object.
using CopiesQuestion = std::function<bool(const QString& question)>;

class UploadAction : public QObject {
    Q_OBJECT

public:
    // The run function defaults to the engine's run driver, keeping the run's log and record.
    explicit UploadAction(UploadView& view);
    // Waits for a run still going on, so that no worker outlives the window it writes to.
    ~UploadAction() override;
    UploadAction(const UploadAction&) = delete;
    UploadAction& operator=(const UploadAction&) = delete;

    // Tests put a stand-in for the run driver here.
    void set_run_function(RunFunction run);
    // Asked when the window is closed during a run; true closes it. Defaults to a message box.
    void set_close_confirmation(std::function<bool()> confirm);
    // Asked on Upload when the stopped run can be resumed. Defaults to a message box.
    void set_resume_question(ResumeQuestion ask);
    // Asked on Upload when the same packs completed on the same server. Defaults to a message box.
    void set_copies_question(CopiesQuestion ask);
    // Ends the program after a confirmed close during a run. Defaults to ending the process at
    // once: the worker cannot be interrupted inside a request, and every file the engine writes
    // is written whole, so nothing half-written is left behind.
    void set_program_end(std::function<void()> end);

    // How the run just made ended (its record's "end" member) and where its log is kept (empty:
    // nowhere); the run function says so on the worker thread before it returns. A run that did
    // not complete gets its dialog once it is over.
    void note_run_end(const Json& end, const std::filesystem::path& log_file);
    // The run just started has passed the credential checks; the run function says so on the
    // worker thread. What was set with set_credentials_accepted then runs on the GUI thread with
    // the credentials the run was given.
    void note_credentials_accepted();
    void set_credentials_accepted(std::function<void(const engine::RunCredentials&)> accepted);
    // Tests see here the file that the run-end dialog's Open Log would open. Defaults to the
    // system's choice of program.
    void set_file_opener(std::function<bool(const QUrl&)> open);
    // The dialog that closed the last run, while it is open; nullptr otherwise.
    RunEndDialog* run_end_dialog() const;
    // The words that closed the last run; empty when it completed or none has run.
    const std::optional<engine::RunEnding>& last_ending() const { return ending_; }
    // Where the run driver tells the window's status line how the run goes; a stand-in for the
    // run driver may tell it too.
    engine::RunProgress& run_progress() const;
    // The log file of the last run; empty before the first, or when it could not be kept.
    const std::filesystem::path& last_run_log() const { return run_log_; }

    // True from the start of a run until its worker has ended and the indicator is hidden.
    bool running() const { return running_; }
    // The record of the stopped run that the current (or last) run takes over from; empty for a
    // run of its own. The default run function hands it to the run driver.
    const std::optional<std::filesystem::path>& resume_from() const { return resume_from_; }

    // The Upload button's action, on the GUI thread.
    void ok_pressed();

    // Whether the window may close now; during a run this asks first and, when the user
    // confirms, ends the program.
    bool close_requested();

    // The checked pack names of the last Upload, by tab label.
    const std::map<QString, std::vector<std::string>>& process_checked() const { return process_checked_; }

    static const QString refused_while_running;
    static const QString missing_details;
    static const QString closed_during_run;
    static const QString nothing_ticked;

Q_SIGNALS:
    // The busy indicator has just been shown (GUI thread).
    void run_started();
    // The run has returned or failed, its worker has ended and the indicator is hidden.
    void run_finished();

private:
    bool stage_checked_packs();
    // Whether the user wants this Upload to go on; sets resume_from_ from the answer.
    bool resume_or_upload_all(const std::string& server);
    // Whether the user wants this Upload to go on when it would create second copies.
    bool upload_again_confirmed(const std::string& server);
    void start_worker();
    // The body of the worker thread.
    void run_on_worker();
    void show_busy_indicator();
    void advance_busy_indicator();
    void end_run();
    // How the run ended, for the status line, when the run itself has not said it.
    QString end_summary() const;
    void show_run_end_dialog();

    UploadView& view_;
    RunFunction run_;
    std::function<bool()> confirm_close_;
    ResumeQuestion ask_resume_;
    CopiesQuestion ask_copies_;
    std::function<void()> end_program_;
    std::function<void(const engine::RunCredentials&)> credentials_accepted_;
    std::unique_ptr<LogSink> log_sink_;
    std::unique_ptr<StatusLineProgress> progress_;
    std::map<QString, std::vector<std::string>> process_checked_;
    std::optional<std::filesystem::path> resume_from_;
    // The base folder, from before downloads is emptied until the run's worker has ended.
    std::unique_ptr<engine::RunLock> folder_lock_;
    // Set by the worker before it ends, read on the GUI thread once it has been joined.
    std::optional<engine::RunEnding> ending_;
    std::filesystem::path run_log_;
    std::function<bool(const QUrl&)> open_file_;
    QPointer<RunEndDialog> end_dialog_;
    QTimer busy_timer_;
    LastingWorker worker_;
    bool running_ = false;
};
