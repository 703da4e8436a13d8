// zenthora-admin-sim.exe: the Admin command line stand-in as a Windows program, installed by the
// Wine tests at the real Admin path. Its arguments are those Windows's own parser
// (CommandLineToArgvW) finds in the command line it was started with, as a Windows program
// gets them; each start appends them to admin-arguments.jsonl in the simulator's data folder
// ({"command_line": "...", "arguments": [...]}, UTF-8), so a test sees exactly what arrived.
// It reaches the simulator with libcurl and Schannel, trusting only the simulator's ca.pem,
// and writes its output in the ANSI code page, as Windows console programs do.
//
// The simulator's data folder is named by "zenthora-sim-locator.json" beside this executable
// ({"data_folder": "Z:\\..."}), or by ZENTHORA_SIM_DATA when that holds a Windows path.
#include "admin_tool.h"

#include "common/json.h"
#include "common/path_text.h"

#include <QString>

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <windows.h>
#include <shellapi.h>

namespace fs = std::filesystem;

namespace {

std::string utf8(const wchar_t* text)
{
    return QString::fromWCharArray(text).toStdString();
}

fs::path executable_folder()
{
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return fs::path(buffer).parent_path();
}

Json read_json(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path_to_utf8(path));
    return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

fs::path simulator_data_folder()
{
    // A Linux path in the variable (from the namespace script) means nothing to a Windows program.
    if (const wchar_t* data = _wgetenv(L"ZENTHORA_SIM_DATA"); data && data[0] && data[1] == L':')
        return fs::path(data);
    const fs::path beside = executable_folder() / L"zenthora-sim-locator.json";
    if (fs::exists(beside))
        return utf8_to_path(read_json(beside).at("data_folder").get<std::string>());
    throw std::runtime_error("put zenthora-sim-locator.json beside " + path_to_utf8(executable_folder()));
}

std::vector<std::string> windows_arguments(const wchar_t* command_line)
{
    int count = 0;
    std::unique_ptr<wchar_t*, decltype(&LocalFree)> parsed(CommandLineToArgvW(command_line, &count), &LocalFree);
    std::vector<std::string> arguments;
    for (int i = 0; parsed && i < count; ++i)
        arguments.push_back(utf8(parsed.get()[i]));
    return arguments;
}

void log_arguments(const wchar_t* command_line, const std::vector<std::string>& arguments)
{
    const Json entry{{"command_line", utf8(command_line)}, {"arguments", arguments}};
    std::ofstream log(simulator_data_folder() / L"admin-arguments.jsonl", std::ios::binary | std::ios::app);
    log << entry.dump() << '\n';
}

std::size_t append_to_string(char* data, std::size_t size, std::size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

admin_tool::Answer post(const std::string& action, const Json& body)
{
    const fs::path data = simulator_data_folder();
    const Json locator = read_json(data / L"sim.json");
    // Schannel matches the certificate to DNS names only; the simulator's names "localhost".
    const std::string url =
        "https://localhost:" + std::to_string(locator.at("web_port").get<int>()) + "/_sim/admin/" + action;
    const std::string ca_file = path_to_utf8(data / L"ca.pem");
    const std::string text = body.dump();
    std::string received;
    char detail[CURL_ERROR_SIZE] = "";
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Content-Type: application/json"), &curl_slist_free_all);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, text.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 600L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_to_string);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, detail);
    if (const CURLcode result = curl_easy_perform(curl.get()); result != CURLE_OK)
        throw std::runtime_error(std::string("no answer from the simulator (") + curl_easy_strerror(result) + ": " +
                                 detail + ")");
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    admin_tool::Answer answer{static_cast<int>(status), Json::parse(received, nullptr, false)};
    if (answer.body.is_discarded())
        answer.body = Json::object();
    return answer;
}

// UTF-8 text in the ANSI code page, as a Windows console program writes.
std::string ansi(const std::string& text)
{
    return QString::fromStdString(text).toLocal8Bit().toStdString();
}

} // namespace

int main()
{
    const wchar_t* command_line = GetCommandLineW();
    std::vector<std::string> arguments = windows_arguments(command_line);
    try {
        log_arguments(command_line, arguments);
    } catch (const std::exception& error) {
        std::cerr << "Cannot log the arguments: " << error.what() << "\n";
        return 3;
    }
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::ostringstream out;
    std::ostringstream err;
    const int status = admin_tool::run(arguments, post, out, err);
    std::cout << ansi(out.str()) << std::flush;
    std::cerr << ansi(err.str()) << std::flush;
    curl_global_cleanup();
    return status;
}
