// Lines written through the window's log sink from a worker thread.
#include "app/log_view_sink.h"
#include "app/log_view_text.h"
#include "engine/base/log_text.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(LogViewSink, LinesFromWorkerThread_AppendedInOrderOnTheGuiThread)
{
    QPlainTextEdit view;
    view.resize(400, 100);
    view.setPlainText(QStringLiteral("first\n"));
    LogViewSink sink(&view);

    std::thread worker([&sink] {
        for (int i = 0; i < 200; ++i)
            engine::log_text(&sink, "line " + std::to_string(i));
    });
    worker.join();
    EXPECT_EQ(view.toPlainText().toStdString(), "first\n"); // nothing touched off the GUI thread
    QApplication::processEvents();

    std::string expected = "first\n";
    for (int i = 0; i < 200; ++i)
        expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(view.toPlainText().toStdString(), expected);
}

TEST(LogViewSink, LineAppended_ViewScrolledToTheEnd)
{
    QPlainTextEdit view;
    // The policy hides the scroll bar, but its range and value keep working.
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(400, 100);
    view.show();
    LogViewSink sink(&view);
    for (int i = 0; i < 50; ++i)
        sink.append_line("line " + std::to_string(i));
    QApplication::processEvents();

    QScrollBar* bar = view.verticalScrollBar();
    // With a maximum of 0 the next check would hold without any scrolling.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// A sink handed a raw line, as a call site that forgot to escape would: nothing of it is obeyed,
// and nothing after a break or a separator inside it becomes a line of its own.
TEST(LogViewSink, RawLine_ShownOnOneLineWithItsControlCharactersEscaped)
{
    QPlainTextEdit view;
    LogViewSink sink(&view);
    sink.append_line("\n    Created Smart Group \"\x1b[2J\x1b]0;title\x07\nCOMPLETED.\xE2\x80\xA9" "DONE\xFF\" with ID: 7");
    QApplication::processEvents();
    append_to_log_view(&view, QStringLiteral("The log was saved as a\nCOMPLETED.\u2028b"));
    QApplication::processEvents();

    EXPECT_EQ(view.toPlainText().toStdString(),
              "\n    Created Smart Group \"\\x1b[2J\\x1b]0;title\\x07\\nCOMPLETED.\\u2029DONE\\xff\" with ID: 7\n"
              "The log was saved as a\\nCOMPLETED.\\u2028b\n");
    EXPECT_EQ(view.document()->blockCount(), 4); // the empty line, the two lines, the empty last block
}

} // namespace
