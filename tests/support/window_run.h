// Helpers for the window tests: their workspace, ticking a pack in its tab, and waiting for the
// window's run.
#pragma once

#include "support/temporary_workspace.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

class MainWindow;
class QMessageBox;

namespace test_support {

// How long a window test waits for something that should come at once before it fails instead
// of hanging.
inline constexpr std::chrono::seconds hang_guard{20};

// The workspace of a window test, with the program's own pictures; no credentials are handed
// over before it or after it.
class WindowWorkspace : public TemporaryWorkspace {
public:
    WindowWorkspace();
    ~WindowWorkspace();
};

// Ticks the pack named name in the tab of key.
void tick_pack(MainWindow& window, const std::string& key, const std::string& name);

// Answers the first message box that becomes the active modal widget, while this lives or until
// stop(): looks for one every 10 ms from the event loop that the box's own loop keeps turning, and
// hands it to answer once.
class ModalBoxAnswer {
public:
    explicit ModalBoxAnswer(std::function<void(QMessageBox& box)> answer);
    void stop() { timer_.stop(); }

private:
    QTimer timer_;
};

// Runs the event loop until the window's run has finished or hang_guard has passed; whether it
// finished.
bool wait_for_run_end(MainWindow& window);

} // namespace test_support
