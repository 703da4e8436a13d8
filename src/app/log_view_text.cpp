#include "app/log_view_text.h"

#include "app/log_view.h"
#include "common/visible_text.h"

#include <QLatin1Char>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>

void append_to_log_view(QPlainTextEdit* view, const QString& text)
{
    QScrollBar* bar = view->verticalScrollBar();
    const bool following = bar->value() >= bar->maximum();
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    // A note the user typed below the program's last line keeps a line of its own.
    if (!end.block().text().isEmpty())
        end.insertText(QStringLiteral("\n"));
    // A line break inside the text would start a line that is not the program's own.
    end.insertText(QString::fromStdString(visible_line(text.toStdString())) + QLatin1Char('\n'));
    keep_log_view_text(view);
    if (following)
        bar->setValue(bar->maximum());
}
