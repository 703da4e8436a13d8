#include "app/upload.h"

#include "app/empty_details.h"
#include "app/log_view_sink.h"
#include "app/run_end_dialog.h"
#include "app/run_status_line.h"
#include "app/status_line_progress.h"
#include "app/upload_view.h"
#include "app/window_accessibility.h"
#include "common/path_text.h"
#include "engine/engine.h"
#include "platform/child_guard.h"
#include "platform/file_io.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QProgressBar>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string_view>
#include <utility>

namespace {

// Staging order. iOS comes before Android here, unlike the tabs on screen, so a pack name
// ticked on both tabs keeps the Android copy.
constexpr std::string_view staging_order[] = {"macos", "windows", "ios", "android", "tvos", "reports"};

// The toolkit's usual pace for a self-advancing bar: one step every 50 ms.
constexpr int busy_step_interval_ms = 50;

struct MissingPack {
    QString tab;
    std::string name;
};

const UploadView::CheckedPacks* tab_for(const std::vector<UploadView::CheckedPacks>& tabs, std::string_view key)
{
    for (const UploadView::CheckedPacks& tab : tabs) {
        if (tab.key == key)
            return &tab;
    }
    return nullptr;
}

bool ask_before_closing(QWidget* window)
{
    const QMessageBox::StandardButton answer = QMessageBox::question(
        window, QStringLiteral("Upload in progress"),
        QStringLiteral("An upload is still running. If you close Zenthora Uploader now, the upload stops "
                       "where it is and what it has created so far stays on the server.\n\nClose anyway?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

QString resume_question_text(const std::string& server, const engine::StoppedRun& stopped)
{
    const std::string where = stopped.collection.empty() ? "" : " in collection " + stopped.collection;
    const std::string upload_all = stopped.created == 0 ? ""
                                                        : "\n\nUpload All uploads every pack again and creates a second "
                                                          "copy of the " + stopped.created_text + " that run created.";
    // A resume would send the request it stopped on again.
    const std::string resume_fails =
        stopped.resume_meets_the_same_answer
            ? "\n\nIt stopped on an answer a resume would meet again: what the request refers to is not on the "
              "server (it may have been deleted there)."
            : "";
    return QString::fromStdString("The last upload to " + server + " stopped during " + stopped.step +
                                  where + ". Resume it without creating again what it created?" + resume_fails +
                                  upload_all);
}

// Escape, the window's close box and any answer but the two that run give Cancel.
ResumeAnswer ask_to_resume(QWidget* window, const QString& question)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Resume the last upload?"), question, QMessageBox::NoButton,
                    window);
    QPushButton* resume = box.addButton(QStringLiteral("Resume"), QMessageBox::AcceptRole);
    QPushButton* upload_all = box.addButton(QStringLiteral("Upload All"), QMessageBox::ActionRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(resume);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == resume)
        return ResumeAnswer::resume;
    if (box.clickedButton() == upload_all)
        return ResumeAnswer::upload_all;
    return ResumeAnswer::cancel;
}

QString copies_question_text(const std::string& server, const engine::CompletedUpload& earlier)
{
    return QString::fromStdString("These packs were uploaded to " + server + " by the run of " + earlier.started +
                                  ", which completed. Uploading them again will create a second copy of every "
                                  "object: custom fields, smart groups, filesets, profiles, deployments, queries "
                                  "and dashboards, under new names.\n\nRecord of that run: " +
                                  path_to_utf8(earlier.record));
}

// Cancel is the default: Return or Escape sends nothing.
bool ask_upload_again(QWidget* window, const QString& question)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Upload the same packs again?"), question,
                    QMessageBox::NoButton, window);
    QPushButton* again = box.addButton(QStringLiteral("Upload Again"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == again;
}

// The worker is inside the run and cannot be interrupted there, so the process ends at once.
// The dashboards and the run's record go to a temporary name first and are renamed when whole;
// the log and the journal are handed to the system a line at a time, so they keep every line
// written before the end; the extracted copies rewritten in place are thrown away by the next
// run before it reads them. The Admin tool's import the run waits on is ended first: left
// running, it would finish behind the user's back, and a resume would import its fileset again.
[[noreturn]] void end_process_now()
{
    platform::end_waited_children();
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace

const QString UploadAction::refused_while_running =
    QStringLiteral("An upload is already running. Upload can be pressed again when it has finished.");
const QString UploadAction::missing_details = QStringLiteral("Please add all server details\n");
const QString UploadAction::nothing_ticked =
    QStringLiteral("\nNo pack is ticked: this run will only check the administrator account and the API token, "
                   "then start a model update.");
const QString UploadAction::closed_during_run =
    QStringLiteral("\nThe window was closed during the run, and the run was ended there.");

UploadAction::UploadAction(UploadView& view)
    : view_(view),
      run_([this](LogSink* log_view) {
          engine::RunOptions options;
          options.keep_run_files = true;
          options.name_log_file = true;
          options.resume_from = resume_from_;
          options.progress = progress_.get();
          options.credentials_accepted = [this] { note_credentials_accepted(); };
          engine::RunOutcome outcome = engine::run(log_view, options);
          note_run_end(outcome.record.ending(), outcome.log_file);
          return outcome.result;
      }),
      confirm_close_([&view] { return ask_before_closing(view.dialog_parent()); }),
      ask_resume_([&view](const QString& question) { return ask_to_resume(view.dialog_parent(), question); }),
      ask_copies_([&view](const QString& question) { return ask_upload_again(view.dialog_parent(), question); }),
      end_program_(end_process_now),
      log_sink_(std::make_unique<LogViewSink>(view.run_log_view())),
      progress_(std::make_unique<StatusLineProgress>(&view.status_line())),
      open_file_([](const QUrl& file) { return QDesktopServices::openUrl(file); })
{
    busy_timer_.setInterval(busy_step_interval_ms);
    connect(&busy_timer_, &QTimer::timeout, this, &UploadAction::advance_busy_indicator);
}

UploadAction::~UploadAction()
{
    worker_.wait();
}

void UploadAction::set_run_function(RunFunction run)
{
    run_ = std::move(run);
}

void UploadAction::set_close_confirmation(std::function<bool()> confirm)
{
    confirm_close_ = std::move(confirm);
}

void UploadAction::set_resume_question(ResumeQuestion ask)
{
    ask_resume_ = std::move(ask);
}

void UploadAction::set_copies_question(CopiesQuestion ask)
{
    ask_copies_ = std::move(ask);
}

void UploadAction::set_file_opener(std::function<bool(const QUrl&)> open)
{
    open_file_ = std::move(open);
}

engine::RunProgress& UploadAction::run_progress() const
{
    return *progress_;
}

RunEndDialog* UploadAction::run_end_dialog() const
{
    return end_dialog_.data();
}

void UploadAction::note_run_end(const Json& end, const std::filesystem::path& log_file)
{
    ending_ = engine::run_ending(end, engine::EndAdvice::window);
    run_log_ = log_file;
}

void UploadAction::note_credentials_accepted()
{
    // Set on the GUI thread before the worker started and not changed while it runs.
    QMetaObject::invokeMethod(
        this,
        [this, given = engine::run_credentials()] {
            if (credentials_accepted_)
                credentials_accepted_(given);
        },
        Qt::QueuedConnection);
}

void UploadAction::set_credentials_accepted(std::function<void(const engine::RunCredentials&)> accepted)
{
    credentials_accepted_ = std::move(accepted);
}

void UploadAction::set_program_end(std::function<void()> end)
{
    end_program_ = std::move(end);
}

void UploadAction::ok_pressed()
{
    // The button is disabled during a run; this catches a click that was already on its way.
    if (running_) {
        view_.write_window_line(refused_while_running);
        return;
    }

    // The window does not wait here for an Admin tool a killed run left behind: it is refused at
    // once, saying so, and Upload can be pressed again.
    std::unique_ptr<engine::RunLock> folder_lock =
        engine::RunLock::take(engine::workspace(), engine::window_program, std::chrono::milliseconds(0),
                                [this](const std::string& line) { view_.write_window_line(QString::fromStdString(line)); });
    if (!folder_lock)
        return;

    const bool staged = stage_checked_packs();

    engine::RunCredentials typed = view_.typed_details();
    if (!typed.complete()) {
        view_.write_window_line(missing_details);
        view_.write_window_line(empty_details_line(typed));
        return;
    }
    if (!staged)
        return;
    if (!resume_or_upload_all(typed.server_dns))
        return;
    if (!resume_from_ && !upload_again_confirmed(typed.server_dns))
        return;

    // The run still starts, as with packs: the account and the token are worth checking alone.
    if (process_checked_.empty())
        view_.write_window_line(nothing_ticked);
    engine::run_credentials() = std::move(typed);
    folder_lock_ = std::move(folder_lock);
    start_worker();
}

// A run that stopped part-way left what it created on the server; a new run over the same packs
// would create all of it again under new names. Cancel leaves the window as it was.
bool UploadAction::resume_or_upload_all(const std::string& server)
{
    resume_from_.reset();
    const std::optional<engine::StoppedRun> stopped = engine::run_to_resume(server);
    if (!stopped)
        return true;
    switch (ask_resume_(resume_question_text(server, *stopped))) {
    case ResumeAnswer::resume:
        resume_from_ = stopped->record;
        return true;
    case ResumeAnswer::upload_all:
        return true;
    case ResumeAnswer::cancel:
        break;
    }
    return false;
}

// A stopped run is offered for resuming instead; only a completed one can be made twice.
bool UploadAction::upload_again_confirmed(const std::string& server)
{
    const std::optional<engine::CompletedUpload> earlier = engine::completed_upload_of_staged_packs(server);
    return !earlier || ask_copies_(copies_question_text(server, *earlier));
}

// Empties downloads and copies the checked packs into it. Every tab is staged even when a
// pack is missing, and every missing pack is named; false means the run must not start.
bool UploadAction::stage_checked_packs()
{
    process_checked_.clear();
    std::vector<MissingPack> missing;
    try {
        engine::empty_downloads();
        const std::vector<UploadView::CheckedPacks> tabs = view_.checked_packs();
        for (std::string_view key : staging_order) {
            const UploadView::CheckedPacks* tab = tab_for(tabs, key);
            if (tab == nullptr)
                continue;
            const std::vector<std::string>& checked = tab->names;
            if (checked.empty())
                continue;
            process_checked_[tab->label] = checked;
            for (std::string& name : engine::get_pack(tab->key, checked))
                missing.push_back({tab->label, std::move(name)});
        }
    } catch (const std::exception& error) {
        view_.write_window_line(QStringLiteral("\nThe chosen packs could not be staged: ") + QString::fromStdString(error.what()));
        view_.write_window_line(QStringLiteral("The upload did not start.\n"));
        return false;
    }

    if (missing.empty())
        return true;
    view_.write_window_line(QStringLiteral("\nThese packs could not be copied from the cache; they may have been removed "
                                  "since Zenthora Uploader started:"));
    for (const MissingPack& pack : missing)
        view_.write_window_line(QStringLiteral("    ") + QString::fromStdString(pack.name) + QStringLiteral(" (") + pack.tab +
                         QStringLiteral(")"));
    view_.write_window_line(QStringLiteral("The upload did not start. Restart Zenthora Uploader to refresh the pack lists, "
                                  "then press Upload again.\n"));
    return false;
}

void UploadAction::start_worker()
{
    running_ = true;
    ending_.reset();
    run_log_.clear();
    view_.set_upload_enabled(false);
    worker_.start([this] { run_on_worker(); });
}

// Runs on the worker thread: no widget is touched here. The indicator and the log view are
// reached through queued calls to the GUI thread, which arrive in the order they were made,
// so the indicator shows before the run's first line and hides after its last.
void UploadAction::run_on_worker()
{
    QMetaObject::invokeMethod(this, [this] { show_busy_indicator(); }, Qt::QueuedConnection);
    try {
        run_(log_sink_.get());
    } catch (const std::exception& error) {
        engine::log_text(log_sink_.get(), engine::unexpected_end_line(error.what()));
        note_run_end(Json{{"result", "stopped"}, {"reason", "an unexpected error: " + std::string(error.what())}}, run_log_);
    } catch (...) {
        engine::log_text(log_sink_.get(), engine::unexpected_end_line({}));
        note_run_end(Json{{"result", "stopped"}, {"reason", "an unexpected error"}}, run_log_);
    }
    QMetaObject::invokeMethod(this, [this] { end_run(); }, Qt::QueuedConnection);
}

void UploadAction::show_busy_indicator()
{
    QProgressBar& indicator = view_.progress_bar();
    indicator.setValue(indicator.minimum());
    set_busy(indicator, true);
    view_.status_line().run_started();
    busy_timer_.start();
    Q_EMIT run_started();
}

// Fills the bar step by step and starts again from empty: a sign of work, not a measure of it.
void UploadAction::advance_busy_indicator()
{
    QProgressBar& indicator = view_.progress_bar();
    const int next = indicator.value() + 1;
    indicator.setValue(next > indicator.maximum() ? indicator.minimum() : next);
}

void UploadAction::end_run()
{
    // The worker has made its last call; this only waits for it to return.
    worker_.wait();
    folder_lock_.reset();
    busy_timer_.stop();
    QProgressBar& indicator = view_.progress_bar();
    indicator.setValue(0);
    set_busy(indicator, false);
    // The run's own summary has come first, queued before this; a run that failed, or a stand-in
    // for the run driver, said none.
    if (!view_.status_line().ended())
        view_.status_line().show_end(end_summary());
    view_.set_upload_enabled(true);
    running_ = false;
    show_run_end_dialog();
    Q_EMIT run_finished();
}

QString UploadAction::end_summary() const
{
    const QString how = ending_ ? QString::fromStdString(ending_->title) : QStringLiteral("Completed");
    return how + (run_log_.empty() ? QStringLiteral(": log not kept") : QStringLiteral(": log ") + path_to_qstring(run_log_));
}

// The words at the end of the log view, and over the window a dialog that says the same without
// blocking the window: the log view can still be read and saved behind it.
void UploadAction::show_run_end_dialog()
{
    if (end_dialog_)
        end_dialog_->close();
    if (!ending_)
        return;
    view_.write_window_line(QStringLiteral("\n") + QString::fromStdString(engine::run_ending_line(*ending_)));
    auto* dialog = new RunEndDialog(*ending_, run_log_, open_file_, view_.dialog_parent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    end_dialog_ = dialog;
    dialog->show();
}

bool UploadAction::close_requested()
{
    if (!running_)
        return true;
    if (!confirm_close_())
        return false;
    engine::end_running_log(closed_during_run.toStdString());
    end_program_();
    return true;
}
