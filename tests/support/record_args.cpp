// Stands in for the Admin tool in tests: records the arguments it was given and answers as the
// test asks, through its environment:
//   ZT_RECORD_ARGS_FILE  where the arguments go, each followed by a NUL byte; "<file>.done" is
//                        created when the program ends
//   ZT_RECORD_OUTPUT     text printed on standard output
//   ZT_RECORD_EXIT       exit status (default 0)
//   ZT_RECORD_WAIT_FOR   a file whose appearance the program waits for before it ends
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    const char* args_file = std::getenv("ZT_RECORD_ARGS_FILE");
    if (args_file) {
        std::ofstream out(args_file, std::ios::binary | std::ios::trunc);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\0';
    }
    if (const char* output = std::getenv("ZT_RECORD_OUTPUT"))
        std::cout << output << std::flush;
    if (const char* wait_for = std::getenv("ZT_RECORD_WAIT_FOR")) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(wait_for) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (args_file)
        std::ofstream(std::string(args_file) + ".done");
    const char* exit_status = std::getenv("ZT_RECORD_EXIT");
    return exit_status ? std::atoi(exit_status) : 0;
}
