// Developer and test hook, not for users: drives the main window from a small script of
// actions, so that end-to-end tests and the documentation's screenshots can run the real
// window program. Reached only through the window program's --script option.
//
// One action per line; blank lines and lines starting with "#" are skipped:
//   check TAB PACK              tick the row PACK (".zip" included) on the tab labelled TAB
//   tab TAB                     bring the tab labelled TAB to the front
//   fill FIELD TEXT             type TEXT (the rest of the line, as is) into server, admin,
//                               password or token, and leave the field
//   remember on|off             tick or untick "Remember the token and password on this
//                               computer" as a click does (unticking forgets)
//   forget                      press Forget
//   upload                      press Upload
//   wait-log TEXT               wait until the log view holds TEXT
//   wait-status TEXT            wait until the status line under the form holds TEXT
//   wait-running                wait until a run has started and shows the busy indicator
//   wait-idle                   wait until no run goes on
//   pause MILLISECONDS          let the window run for that long
//   screenshot FILE             save the window as a PNG
//   menu-screenshot FILE        save the window with the log view's context menu open as a PNG
//   dialog-screenshot FILE      when the next dialog opens, save the window with the dialog over
//                               it as a PNG; give it, and answer, before the action that opens it
//   answer BUTTON               when the next dialog opens, press its button labelled BUTTON
//   save-log FILE               open the log view's menu, choose Save Log As with Return, put
//                               FILE in the dialog and press Return; wait for the line saying so
//   dump FILE                   write the window's state as JSON: log text, server and admin
//                               fields, whether password and token are filled (never their
//                               text), the remember box, Upload enabled, busy indicator visible and value,
//                               the status line,
//                               the text of the dialog that closed the last run while it is open
//   quit                        close the window, once a run still going on has ended
// A dialog still awaited at quit, or one without the button to press, fails the script.
// A wait gives up after two minutes. A failed action ends the program with status 3 and
// says why on standard error; the secrets typed by "fill" are never repeated.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

class MainWindow;

class DeveloperScript : public QObject {
    Q_OBJECT

public:
    DeveloperScript(MainWindow& window, QObject* parent = nullptr);

    // Reads and checks the whole script; false with a reason when it cannot be run.
    bool load(const QString& file, QString* error);
    // Starts the first action once the event loop runs.
    void start();

private:
    struct Step {
        int line = 0;
        QString action;
        QString first;    // the word after the action
        QString rest;     // the text after that word
        QString argument; // everything after the action
    };

    void run_next();
    bool perform(const Step& step, QString* error);
    void wait_until(std::function<bool()> condition, const Step& step);
    void fail(const Step& step, const QString& reason);
    // Handles the dialog awaited by dialog-screenshot and answer, once it is open.
    void handle_dialog();
    // Opens the log view's menu and chooses Save Log As, whose dialog will save as file; false
    // when the menu did not open.
    bool choose_save_log_as(const QString& file);

    // A dialog runs its own event loop inside the action that opened it, so the script waits for
    // it on a timer of its own rather than as its next step.
    struct AwaitedDialog {
        QString picture; // where to save it; empty: no picture
        QString button;  // the button to press; empty: none
        Step step;       // the last of the two actions, for a failure
    };

    MainWindow& window_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    QTimer poll_;
    AwaitedDialog awaited_;
    QTimer dialog_poll_;
};
