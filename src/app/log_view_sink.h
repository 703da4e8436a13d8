// The run's log sink for the window: lines written on any thread reach the log view on the GUI
// thread, in the order they were written.
#pragma once

#include "engine/engine.h"

#include <QPointer>

class QPlainTextEdit;

class LogViewSink : public LogSink {
public:
    explicit LogViewSink(QPlainTextEdit* view);

    // Queues the line for the GUI thread: appended at the end, followed while the view shows its end.
    void append_line(const std::string& text) override;

private:
    QPointer<QPlainTextEdit> view_;
};
