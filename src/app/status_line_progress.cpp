/*
 * Passes each report of the run to the status line as a queued call, so the reporting thread
 * doesn't wait for the window.
 */
#include "app/status_line_progress.h"

#include "app/run_status_line.h"
#include "common/visible_text.h"

#include <QMetaObject>
#include <QString>

StatusLineProgress::StatusLineProgress(RunStatusLine* line) : line_(line) {}

void StatusLineProgress::moved(const engine::RunPosition& position)
{
    RunStatusLine* line = line_.data();
    if (line == nullptr)
        return;
    // The line is the call's context: a position still queued when the window goes is dropped.
    QMetaObject::invokeMethod(
        line, [line, position] { line->show_position(position); }, Qt::QueuedConnection);
}

void StatusLineProgress::ended(const std::string& summary)
{
    RunStatusLine* line = line_.data();
    if (line == nullptr)
        return;
    // Goes through visible_line here because show_end shows its text as given; a position goes
    // through it later, in the line's refresh.
    const QString text = QString::fromStdString(visible_line(summary));
    QMetaObject::invokeMethod(
        line, [line, text] { line->show_end(text); }, Qt::QueuedConnection);
}
