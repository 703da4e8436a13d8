#include "app/log_view.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QTextCursor>

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent)
{
    // Undo would take back the program's own lines, the run's summary and its last line included.
    setUndoRedoEnabled(false);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &LogView::follow_cursor);
    connect(this, &QPlainTextEdit::selectionChanged, this, &LogView::follow_cursor);
    follow_cursor();
}

void LogView::keep_to_end()
{
    kept_end_ = document()->characterCount() - 1;
    follow_cursor();
}

void LogView::keyPressEvent(QKeyEvent* event)
{
    if (!isReadOnly() && reaches_into_kept_text(event)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void LogView::follow_cursor()
{
    const bool below_kept_text = textCursor().selectionStart() >= kept_end_;
    if (below_kept_text == !isReadOnly())
        return;
    setReadOnly(!below_kept_text);
    // Read-only, the view would also stop taking the arrow keys: the cursor must still be able to
    // move through the log, and down to where typing is taken again.
    setTextInteractionFlags(below_kept_text ? Qt::TextEditorInteraction
                                            : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

bool LogView::reaches_into_kept_text(QKeyEvent* event) const
{
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        return false; // the selection lies below the kept text, or the view is read-only
    if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier)
        return cursor.position() <= kept_end_;
    if (event->matches(QKeySequence::DeleteStartOfWord) || event->key() == Qt::Key_Backspace) {
        cursor.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
        return cursor.selectionStart() < kept_end_;
    }
    return false;
}

void keep_log_view_text(QPlainTextEdit* view)
{
    if (auto* log = qobject_cast<LogView*>(view))
        log->keep_to_end();
}
