// zenthora-sim: the Zenthora server stand-in for end-to-end tests and the demo.
#include "core/simulator.h"

#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

constexpr const char* usage =
    "Usage: zenthora-sim --data FOLDER [--address 127.0.0.1] [--web-port 443]\n"
    "                    [--inventory-port 20445] [--seed FILE] [--faults FILE]\n"
    "                    [--token TOKEN] [--admin-user NAME] [--admin-password PASSWORD]\n"
    "                    [--server-name NAME]... [--threads N]\n"
    "Serves the Zenthora REST interface over HTTPS until SIGTERM or SIGINT, then writes\n"
    "FOLDER/state.json. A port of 0 takes any free port (see FOLDER/sim.json).\n";

// Takes the whole text as a number from 0 to 65535. std::stoi itself throws on text without a
// number or with one too large for an int; comparing the count of characters used catches a tail,
// so "443x" is refused.
int port_number(const std::string& text)
{
    std::size_t used = 0;
    const int port = std::stoi(text, &used);
    if (used != text.size() || port < 0 || port > 65535)
        throw std::invalid_argument("bad port " + text);
    return port;
}

// Reads pairs of name and value; only --help and -h stand alone. A value is taken as it is, even
// if it looks like an option. Repeating an option replaces its earlier value, except for
// --server-name, which adds another name.
sim::Options parse_arguments(int argc, char** argv)
{
    sim::Options options;
    bool have_data = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << usage;
            std::exit(0);
        }
        // Tested before the name is looked at, so an unknown option in last place is reported as
        // lacking its value.
        if (i + 1 >= argc)
            throw std::invalid_argument("missing value after " + option);
        const std::string value = argv[++i];
        if (option == "--data") {
            options.data_folder = std::filesystem::absolute(value);
            have_data = true;
        } else if (option == "--address") {
            options.address = value;
        } else if (option == "--web-port") {
            options.web_port = port_number(value);
        } else if (option == "--inventory-port") {
            options.inventory_port = port_number(value);
        } else if (option == "--seed") {
            options.seed = sim::read_json_file(value);
        } else if (option == "--faults") {
            options.faults = sim::read_json_file(value);
        } else if (option == "--token") {
            options.token = value;
        } else if (option == "--admin-user") {
            options.admin_user = value;
        } else if (option == "--admin-password") {
            options.admin_password = value;
        } else if (option == "--server-name") {
            options.server_names.push_back(value);
        } else if (option == "--threads") {
            // The count passes the same check as a port, so it cannot exceed 65535; 0 is raised to
            // 1.
            options.threads = std::max(1, port_number(value));
        } else {
            throw std::invalid_argument("unknown option " + option);
        }
    }
    if (!have_data)
        throw std::invalid_argument("--data FOLDER is required");
    return options;
}

} // namespace

// The exit status is 2 for bad arguments, 1 for an exception while the simulator is set up, runs
// or stops, and 0 after a requested stop.
int main(int argc, char** argv)
{
    sim::Options options;
    try {
        options = parse_arguments(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "zenthora-sim: " << error.what() << "\n" << usage;
        return 2;
    }

    // Every thread inherits the blocked signals; one thread takes them and asks for the stop.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // This has to precede the first new thread, because a thread copies the mask of its creator. A
    // thread with the signals unblocked could receive SIGTERM, whose default action ends the
    // process before stop() is reached.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        sim::Simulator simulator(std::move(options));
        std::thread([&simulator, stop_signals] {
            int signal_number = 0;
            // Takes one signal, after which the thread ends. A second SIGTERM or SIGINT stays
            // blocked and pending, so it does not cut stop() short.
            sigwait(&stop_signals, &signal_number);
            simulator.request_stop();
        }).detach();
        simulator.start();
        const std::string address = simulator.address();
        // std::endl flushes, so a program that reads this through a pipe sees it at once and not
        // when a buffer fills.
        std::cout << "CA certificate: " << simulator.certificates().authority.string() << "\n"
                  << "Listening on https://" << address << ":" << simulator.web_port() << " (web) and https://"
                  << address << ":" << simulator.inventory_port() << " (inventory)" << std::endl;
        simulator.wait_for_stop_request();
        simulator.stop();
        std::cout << "Stopped; state written to " << (simulator.data_folder() / "state.json").string() << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "zenthora-sim: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
