// Helpers for the window tests: their workspace, ticking a pack in its tab, typing the details,
// answering and reading message boxes, running a developer script, and waiting for the window's
// run.
#pragma once

#include "support/temporary_workspace.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <Qt>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

class MainWindow;
class QMessageBox;
class QWidget;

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

// Types the four details a run needs: the server, the Admin user, the password and the token.
void fill_details(MainWindow& window, const std::string& server = "zt.example.org");

// Lets a stand-in run, on the worker thread, block until the GUI thread opens the gate. wait()
// gives up after hang_guard, so a test that fails does not hang; it then returns false.
class Gate {
public:
    void open();
    bool wait();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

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

// What a message box showed: its title, text, buttons (sorted by text), default button, the
// widget it stands over and whether it was modal.
struct SeenBox {
    QString title;
    QString text;
    QStringList buttons;
    QString default_button;
    const QWidget* parent = nullptr;
    bool modal = false;
};
SeenBox seen_box(const QMessageBox& box);

// Ways a user answers a message box: clicking the button of that text, or pressing a key on it.
std::function<void(QMessageBox&)> click_button(const char* text);
std::function<void(QMessageBox&)> press_key_on(Qt::Key key);

// Presses Upload on the window, answers the message box that opens with answer, and runs the
// event loop until the run has ended (or hang_guard has passed): what the box showed, and whether
// the run ended.
struct AnsweredUpload {
    SeenBox box;
    bool run_ended = false;
};
AnsweredUpload upload_answering_box(MainWindow& window, const std::function<void(QMessageBox&)>& answer);

// Writes text to file and runs it as the window's developer script until the window is closed;
// returns the event loop's status (3 when the script failed, -1 when it did not load or hung).
int run_script(MainWindow& window, const std::filesystem::path& file, const std::string& text);

// Runs the event loop until the window's run has finished or hang_guard has passed; whether it
// finished.
bool wait_for_run_end(MainWindow& window);

// Runs the event loop until the Upload is past the check of its staged packs and its questions
// (its run started, or none will) or hang_guard has passed; whether it is.
bool wait_for_packs_checked(MainWindow& window);

} // namespace test_support
