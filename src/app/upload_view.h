// What the Upload action reads from and drives in the window, and nothing more: the checked
// packs, the four server details, the Upload button's state, the busy indicator with its status
// line, and the log.
// The window owns the action and hands it this view, so the action never sees the window.
#pragma once

#include "engine/engine.h"

#include <QString>

#include <string>
#include <vector>

class QPlainTextEdit;
class QProgressBar;
class RunStatusLine;
class QWidget;

class UploadView {
public:
    struct CheckedPacks {
        std::string key; // category key, the cache sub-folder
        QString label;   // tab label
        std::vector<std::string> names; // the tab's checked pack names, in row order
    };

    virtual ~UploadView() = default;

    // Every tab that exists, in creation order, with its checked names (possibly none).
    virtual std::vector<CheckedPacks> checked_packs() const = 0;
    // The four fields exactly as typed.
    virtual engine::RunCredentials typed_details() const = 0;
    virtual void set_upload_enabled(bool enabled) = 0;
    // The busy indicator.
    virtual QProgressBar& progress_bar() = 0;
    // The line beside it that says where the run is, and at the end how it ended.
    virtual RunStatusLine& status_line() = 0;
    // A line of the window's own, appended at the end of the log view.
    virtual void write_window_line(const QString& text) = 0;
    // Where the run's lines go.
    virtual QPlainTextEdit* run_log_view() = 0;
    // The parent of the questions asked before closing during a run and before resuming a stopped one.
    virtual QWidget* dialog_parent() = 0;
};
