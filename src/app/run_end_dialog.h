// The dialog that closes a run that did not complete: what happened and what to do next, in the
// engine's words (engine/record/run_ending.h), with a button that opens the run's log. It opens over
// the window without blocking it; a completed run shows none.
#pragma once

#include "engine/engine.h"

#include <QDialog>
#include <QString>

#include <filesystem>
#include <functional>

class QLabel;
class QPushButton;
class QUrl;

class RunEndDialog : public QDialog {
    Q_OBJECT

public:
    // Opens a file with the program the system chooses for it; true when it could.
    using FileOpener = std::function<bool(const QUrl&)>;

    // log_file: the run's log; empty when it could not be kept (Open Log is then disabled).
    RunEndDialog(const engine::RunEnding& ending, const std::filesystem::path& log_file, FileOpener open_file,
                 QWidget* parent);

    QPushButton* open_log_button() const { return open_log_; }
    QPushButton* close_button() const { return close_; }
    // What the dialog says, its sentences in order.
    QString text() const;

    static const QString open_log_text;
    static const QString close_text;

private:
    void open_log();

    QString log_file_;
    FileOpener open_file_;
    QLabel* happened_ = nullptr;
    QLabel* next_ = nullptr;
    QLabel* log_line_ = nullptr;
    QPushButton* open_log_ = nullptr;
    QPushButton* close_ = nullptr;
};
