// The window program. Three options for developers, not shown to users:
//   --screenshot FILE   renders the window as it opens into a PNG and exits
//   --print-folders     prints the folders and image the window uses and its tabs, and exits
//   --script FILE       drives the window from a script of actions (app/dev_script.h), for
//                       end-to-end tests and screenshots of a run
#include "app/dev_script.h"
#include "app/main_window.h"
#include "common/path_text.h"
#include "engine/engine.h"
#include "platform/child_guard.h"
#include "platform/platform.h"

#include <QApplication>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <iostream>

namespace {

void print_folders(const MainWindow& window)
{
    const engine::Workspace& folders = engine::workspace();
    std::cout << "resource folder: " << path_to_utf8(folders.resource_folder) << '\n'
              << "executable folder: " << path_to_utf8(folders.executable_folder) << '\n'
              << "base folder: " << path_to_utf8(folders.base_folder) << '\n'
              << "cache: " << path_to_utf8(folders.cache) << '\n'
              << "image: " << path_to_utf8(engine::get_media_path()) << (window.shows_image() ? " (shown)" : " (missing)")
              << '\n';
    for (const MainWindow::Tab& tab : window.tabs()) {
        std::cout << "tab " << tab.label.toStdString() << ":";
        for (const std::string& name : tab.names)
            std::cout << ' ' << name;
        std::cout << '\n';
    }
    std::cout << std::flush;
}

int save_screenshot(MainWindow& window, const QString& file)
{
    window.show();
    QApplication::processEvents();
    if (!window.grab().save(file, "PNG")) {
        std::cerr << "Cannot write the screenshot " << file.toStdString() << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Ended from outside (a logout, kill), the program takes the Admin tool's import with it, as
    // a confirmed close does.
    platform::end_waited_children_on_termination_signals();
    platform::use_utf8_console();
    // On a host other than macOS and Windows this prints the platform and ends the program
    // before any window exists.
    engine::load_engine();

    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    MainWindow window;

    if (arguments.contains(QStringLiteral("--print-folders"))) {
        print_folders(window);
        return 0;
    }
    const qsizetype screenshot = arguments.indexOf(QStringLiteral("--screenshot"));
    if (screenshot > 0 && screenshot + 1 < arguments.size())
        return save_screenshot(window, arguments.at(screenshot + 1));

    DeveloperScript script(window);
    const qsizetype script_option = arguments.indexOf(QStringLiteral("--script"));
    if (script_option > 0) {
        QString error;
        if (script_option + 1 >= arguments.size() || !script.load(arguments.at(script_option + 1), &error)) {
            std::cerr << (error.isEmpty() ? std::string("--script needs a file") : error.toStdString()) << '\n';
            return 2;
        }
    }

    window.show();
    // The script starts inside the main event loop. Showing the window may ask the secret store,
    // which waits in an event loop of its own: a script run from there would quit before the
    // main loop had begun, and a quit then is lost.
    if (script_option > 0)
        QTimer::singleShot(0, &script, &DeveloperScript::start);
    return QApplication::exec();
}
