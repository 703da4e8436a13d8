// Lines written through the window's log sink from a worker thread.
#include "app/log_view_sink.h"
#include "engine/log_text.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <thread>

namespace {

// The worker's calls leave the view untouched; the lines arrive when this thread next runs its
// event loop. The text is therefore checked on both sides of processEvents.
TEST(LogViewSink, LinesFromWorkerThread_AppendedInOrderOnTheGuiThread)
{
    QPlainTextEdit view;
    view.resize(400, 100);
    view.setPlainText(QStringLiteral("first\n"));
    LogViewSink sink(&view);

    std::thread worker([&sink] {
        for (int i = 0; i < 200; ++i)
            main_app::log_text(&sink, "line " + std::to_string(i));
    });
    // Joining first means all 200 calls have returned before the view is read, and that sink
    // outlives the thread holding a reference to it.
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

} // namespace
