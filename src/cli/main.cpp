// main_app: the engine started on its own. It asks for the run credentials on the console, runs
// one upload of the packs staged in downloads, and ends with status 0 whatever the run's result.
#include "engine/engine.h"
#include "engine/run_driver.h"

#include <QCoreApplication>

#include <exception>
#include <iostream>
#include <string_view>

namespace {

constexpr std::string_view usage =
    "Usage: main_app [--help] [--version]\n"
    "\n"
    "Uploads the collection packs staged in the downloads folder to a Zenthora server and\n"
    "starts a model update. Asks on the console for the server address, the API token and a\n"
    "Zenthora Admin account; the token and the password are not echoed on a terminal.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the program's version and exit\n";

} // namespace

int main(int argc, char** argv)
{
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--help" || argument == "-h") {
            std::cout << usage;
            return 0;
        }
        if (argument == "--version") {
            std::cout << "main_app " ZT_VERSION "\n";
            return 0;
        }
        std::cerr << "main_app: unknown argument '" << argument << "'\n\n" << usage;
        return 2;
    }

    // The engine's Qt classes (settings for the registry, the local code page) expect an
    // application object, as in the window program.
    QCoreApplication application(argc, argv);
    try {
        main_app::load_engine();
        main_app::main();
    } catch (const std::exception& error) {
        std::cerr << "main_app: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
