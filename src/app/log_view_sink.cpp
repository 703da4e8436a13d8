#include "app/log_view_sink.h"

#include "app/log_view_text.h"
#include "common/visible_text.h"

#include <QMetaObject>
#include <QPlainTextEdit>
#include <QString>

LogViewSink::LogViewSink(QPlainTextEdit* view) : view_(view) {}

void LogViewSink::append_line(const std::string& text)
{
    QPlainTextEdit* view = view_.data();
    if (view == nullptr)
        return;
    // Escaped while still UTF-8 bytes: Qt would make bytes that are not UTF-8 unreadable.
    const QString line = QString::fromStdString(visible_line(text));
    // The view is the call's context: a line still queued when the window goes is dropped.
    QMetaObject::invokeMethod(
        view,
        [view, line] { append_to_log_view(view, line); },
        Qt::QueuedConnection);
}
