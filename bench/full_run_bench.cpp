// A whole run at scale: generated packs (3 custom fields, a smart group, 2 filesets, 2 profiles,
// 5 queries and a dashboard each; 50 and then 500 of them, or the counts given with --packs N)
// uploaded by main_app to the server simulator under the macOS emulation. Reports the run's wall time, main_app's own CPU time (not its Admin tool
// children's), its peak memory, the requests and the TLS handshakes the simulator saw, and sets
// them against the floor: the same requests, read back from the simulator's request log and
// replayed in order by one keep-alive client (the program's own libcurl transport) against a
// fresh simulator with the same seed.
//
// As the Admin tool's work is done by one process per credential check and fileset import,
// which no client of the server can avoid, a second floor makes those requests through the
// Admin tool stand-in, one process each (--run-only leaves both floors out, for the largest runs).
// Goals, at every size: wall time within 1.05 times that second floor, main_app's own CPU time
// under 5 % of the wall time, two TLS handshakes in all (one per server port), and the same peak
// memory and the same CPU time per pack at every size (within 10 %).
//
// CPU times are those of main_app alone, read while it is a zombie, so they hold on a machine
// loaded by other work; wall times do not, and the load average is printed with them.
//
// Run it in a private network namespace, from an optimised build:
//   cmake --preset optimized && cmake --build --preset optimized --target full_run_bench
//   build/optimized/sim/with-simulator.sh --no-simulator -- build/optimized/bench/full_run_bench [--packs N]...
// ZT_BENCH_MAIN_APP measures another build's main_app; ZT_BENCH_WRAPPER runs main_app inside a
// profiler (see wrapped()); ZT_BENCH_KEEP keeps the work folder of a failed run.
#include "modules/url_requests.h"

#include <nlohmann/json.hpp>
#include <zip.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr const char* token = "bench-token-51c7";
constexpr const char* admin_user = "ztadmin";
constexpr const char* admin_password = "bench-password";

// --- files ---------------------------------------------------------------------------------

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<Json> read_request_log(const fs::path& path)
{
    std::vector<Json> entries;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            entries.push_back(Json::parse(line));
    return entries;
}

// --- the generated packs -------------------------------------------------------------------

std::string uuid_text(std::mt19937_64& random)
{
    char text[37];
    const auto a = random(), b = random();
    std::snprintf(text, sizeof text, "%08X-%04X-4%03X-A%03X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>(a >> 16) & 0xffff, static_cast<unsigned>(a) & 0xfff,
                  static_cast<unsigned>(b >> 48) & 0xfff, static_cast<unsigned long long>(b & 0xffffffffffffULL));
    return text;
}

std::string profile_xml(const std::string& name, const std::string& uuid, const std::string& inner_uuid)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>PayloadContent</key>\n\t<array>\n\t\t<dict>\n"
           "\t\t\t<key>PayloadIdentifier</key>\n\t\t\t<string>com.example.bench.settings." + uuid + "</string>\n"
           "\t\t\t<key>PayloadType</key>\n\t\t\t<string>com.apple.ManagedClient.preferences</string>\n"
           "\t\t\t<key>PayloadUUID</key>\n\t\t\t<string>" + inner_uuid + "</string>\n"
           "\t\t\t<key>PayloadVersion</key>\n\t\t\t<integer>1</integer>\n"
           "\t\t</dict>\n\t</array>\n"
           "\t<key>PayloadDisplayName</key>\n\t<string>" + name + "</string>\n"
           "\t<key>PayloadIdentifier</key>\n\t<string>com.example.bench." + uuid + "</string>\n"
           "\t<key>PayloadType</key>\n\t<string>Configuration</string>\n"
           "\t<key>PayloadUUID</key>\n\t<string>" + uuid + "</string>\n"
           "\t<key>PayloadVersion</key>\n\t<integer>1</integer>\n"
           "</dict>\n</plist>\n";
}

// The members of pack number `index`, in the order a zip tool would store them.
std::vector<std::pair<std::string, std::string>> pack_members(int index, std::mt19937_64& random)
{
    const std::string name = "Bench Pack " + std::to_string(index);
    const std::string tag = "bench" + std::to_string(index);
    std::vector<std::pair<std::string, std::string>> members{{name + "/", ""}};
    auto add = [&](const std::string& file, const std::string& bytes) { members.emplace_back(name + "/" + file, bytes); };

    Json criteria = Json::array();
    for (int field = 1; field <= 3; ++field) {
        const std::string field_name = "cf_" + tag + "_" + std::to_string(field);
        add("Field " + std::to_string(field) + ".customfields",
            Json::array({{{"field_name", field_name}, {"display_name", name + " field " + std::to_string(field)},
                          {"data_type", "string"}}}).dump(2));
        criteria.push_back({{"custom_field", field_name}, {"operator", "is not empty"}});
    }
    add("SG_" + tag + ".json", Json{{"name", name + " devices"}, {"criteria", criteria}}.dump(2));
    add("Scripts.fileset/", "");
    add("Scripts.fileset/collect.sh", "#!/bin/sh\necho " + tag + "\n");
    add("Scripts.fileset/lib/common.sh", "log() { echo \"$@\"; }\n");
    add("Settings.fileset", "setting=" + tag + "\n");
    for (int profile = 1; profile <= 2; ++profile)
        add("Profile " + std::to_string(profile) + ".mobileconfig",
            profile_xml(name + " profile " + std::to_string(profile), uuid_text(random), uuid_text(random)));
    Json panels = Json::array();
    for (int query = 1; query <= 5; ++query) {
        add("IQ_" + std::to_string(query) + ".json",
            Json{{"id", query}, {"name", name + " query " + std::to_string(query)},
                 {"query", "SELECT device_name FROM devices LIMIT " + std::to_string(query)}}.dump(2));
        panels.push_back({{"type", "table"}, {"title", "Query " + std::to_string(query)},
                          {"targets", Json::array({{{"refId", "A"}, {"target", std::to_string(query)}}})}});
    }
    add("DR_" + tag + ".json", Json{{"title", name}, {"panels", panels}}.dump(2));
    return members;
}

void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members)
{
    fs::create_directories(path.parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("Cannot create " + path.string());
    for (const auto& [name, bytes] : members) {
        if (name.ends_with("/")) {
            zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("Cannot add " + name + " to " + path.string());
    }
    // The buffers above live until here: zip_close reads them.
    if (zip_close(archive) != 0)
        throw std::runtime_error("Cannot write " + path.string());
}

// --- processes -----------------------------------------------------------------------------

struct ChildUsage {
    Clock::duration wall{};
    double own_cpu_seconds = 0;  // user + system of the process itself
    double own_system_seconds = 0;
    long peak_kib = 0;           // VmHWM of the process itself, sampled while it ran
    int exit_status = -1;
};

pid_t spawn(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
            int standard_input, const fs::path& output)
{
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        if (standard_input >= 0)
            dup2(standard_input, STDIN_FILENO);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

long status_kib(pid_t pid, const char* field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field))
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return 0;
}

// Waits for the child to end, then reads its own CPU time from /proc while it is a zombie
// (getrusage and wait4 would add the CPU time of the Admin tool processes it waited for).
ChildUsage wait_measuring(pid_t pid, Clock::time_point started)
{
    ChildUsage usage;
    std::atomic<bool> ended = false;
    std::thread sampler([&] {
        while (!ended) {
            usage.peak_kib = std::max(usage.peak_kib, status_kib(pid, "VmHWM:"));
            std::this_thread::sleep_for(5ms);
        }
    });
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    usage.wall = Clock::now() - started;
    ended = true;
    sampler.join();

    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
    // Fields 14 and 15 of the file (utime, stime); the text after ")" starts at field 3.
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    usage.own_cpu_seconds = (std::stod(values.at(11)) + std::stod(values.at(12))) / ticks;
    usage.own_system_seconds = std::stod(values.at(12)) / ticks;
    int status = 0;
    waitpid(pid, &status, 0);
    usage.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return usage;
}

class Simulator {
public:
    Simulator(const fs::path& data, const fs::path& seed) : data_(data)
    {
        fs::create_directories(data);
        pid_ = spawn({ZT_SIM_EXE, "--data", data.string(), "--seed", seed.string(), "--token", token, "--admin-user",
                      admin_user, "--admin-password", admin_password},
                     {}, -1, data / "sim.out");
        const auto deadline = Clock::now() + 30s;
        while (!fs::exists(data / "sim.json")) {
            if (Clock::now() > deadline)
                throw std::runtime_error("The simulator did not start: " + read_text(data / "sim.out"));
            std::this_thread::sleep_for(10ms);
        }
    }
    ~Simulator() { stop(); }

    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    std::vector<Json> requests() const { return read_request_log(data_ / "requests.jsonl"); }
    fs::path ca_file() const { return data_ / "ca.pem"; }

private:
    fs::path data_;
    pid_t pid_ = -1;
};

bool is_control(const Json& request)
{
    return request["path"].get<std::string>().starts_with("/_sim/");
}

// The simulator closes a connection after this many requests, as a web server in front of a
// real server does by default (sim/core/simulator.cpp); the client then opens a new one.
constexpr std::size_t requests_per_connection = 1000;

struct Connections {
    std::size_t opened = 0;  // and so TLS handshakes
    std::size_t fewest = 0;  // one per port and per requests_per_connection requests on it
};

// The connections of the requests that pass `select`.
Connections connections(const std::vector<Json>& requests, bool (*select)(const Json&))
{
    std::set<std::pair<int, int>> seen;
    std::map<int, std::size_t> per_port;
    for (const Json& request : requests) {
        if (!select(request))
            continue;
        seen.emplace(request["port"].get<int>(), request.value("client_port", -1));
        ++per_port[request["port"].get<int>()];
    }
    Connections result{seen.size(), 0};
    for (const auto& [port, count] : per_port)
        result.fewest += (count + requests_per_connection - 1) / requests_per_connection;
    return result;
}

// The main_app of this build, or the one named in ZT_BENCH_MAIN_APP (another build's, to set a
// change against what it replaces on the same machine and load).
fs::path main_app_to_measure()
{
    const char* other = std::getenv("ZT_BENCH_MAIN_APP");
    return other && *other ? fs::path(other) : fs::path(ZT_MAIN_APP);
}

// main_app's command line, behind the profiler named in ZT_BENCH_WRAPPER when it is set
// (words split at blanks, the first one an absolute path: "/usr/bin/heaptrack -o /tmp/run").
// The figures are then those of the profiler with main_app inside it; only its report counts.
std::vector<std::string> wrapped(std::vector<std::string> command)
{
    const char* wrapper = std::getenv("ZT_BENCH_WRAPPER");
    if (!wrapper || !*wrapper)
        return command;
    std::istringstream words(wrapper);
    std::vector<std::string> line{std::istream_iterator<std::string>(words), {}};
    line.insert(line.end(), command.begin(), command.end());
    return line;
}

// --- the two runs --------------------------------------------------------------------------

struct ProgramRun {
    ChildUsage usage;
    std::vector<Json> requests;
};

ProgramRun run_program(const fs::path& work, const fs::path& seed, int pack_count)
{
    const fs::path program = work / "base" / "ZenthoraUploader";
    const fs::path sysroot = work / "sysroot";
    fs::create_directories(program / "_internal" / "templates");
    fs::copy_file(main_app_to_measure(), program / "main_app");
    fs::copy_file(fs::path(ZT_SOURCE_DIR) / "templates" / "deployment.json",
                  program / "_internal" / "templates" / "deployment.json");
    const fs::path admin = sysroot / "Applications/Zenthora/Zenthora Admin.app/Contents/MacOS/Zenthora Admin";
    fs::create_directories(admin.parent_path());
    fs::copy_file(ZT_ADMIN_SIM_EXE, admin);

    std::mt19937_64 random(20240502);
    for (int index = 1; index <= pack_count; ++index)
        write_zip(work / "base" / "downloads" / ("Bench Pack " + std::to_string(index) + ".zip"),
                  pack_members(index, random));

    Simulator simulator(work / "sim-program", seed);
    const std::map<std::string, std::string> environment{
        {"ZENTHORA_UPLOADER_HOST", "macos"},
        {"ZENTHORA_UPLOADER_SYSROOT", sysroot.string()},
        {"SSL_CERT_FILE", simulator.ca_file().string()},
        {"ZENTHORA_SIM_DATA", (work / "sim-program").string()}};
    int input[2];
    if (pipe(input) != 0)
        throw std::runtime_error("pipe failed");
    const std::string answers = std::string("localhost\n") + token + "\n" + admin_user + "\n" + admin_password + "\n";
    if (write(input[1], answers.data(), answers.size()) != static_cast<ssize_t>(answers.size()))
        throw std::runtime_error("cannot write the credentials");
    close(input[1]);

    const Clock::time_point started = Clock::now();
    const pid_t pid = spawn(wrapped({(program / "main_app").string()}), environment, input[0], work / "main_app.out");
    close(input[0]);
    ProgramRun run;
    run.usage = wait_measuring(pid, started);
    const std::string output = read_text(work / "main_app.out");
    if (run.usage.exit_status != 0 || output.find("\nCOMPLETED.") == std::string::npos)
        throw std::runtime_error("The run did not complete; its output is in " + (work / "main_app.out").string());

    // The model update goes on after main_app has ended; the floor replays it too.
    const auto deadline = Clock::now() + 10s;
    auto updated = [&] {
        const std::vector<Json> log = simulator.requests();
        return !log.empty() && log.back()["path"] == "/_sim/admin/update-model";
    };
    while (!updated() && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    simulator.stop();
    run.requests = simulator.requests();
    return run;
}

std::string body_of(const Json& request)
{
    if (request.contains("body"))
        return request["body"].get<std::string>();
    if (!request.contains("body_base64"))
        return {};
    throw std::runtime_error("A logged body is not text; the replay cannot send it");
}

// How the floor makes the Admin tool's requests: sent by the keep-alive client like the
// others, or by running the Admin tool stand-in once for each, as the run must.
enum class AdminRequests { by_the_client, by_the_admin_tool };

bool is_model_update(const Json& request)
{
    return request["path"] == "/_sim/admin/update-model";
}

// Runs the Admin tool stand-in as the run did for this logged request (credential check or
// fileset import), the fileset laid out again where the run had it.
void run_admin_tool(const fs::path& work, const fs::path& simulator_data, const Json& logged)
{
    const Json body = Json::parse(logged["body"].get<std::string>());
    std::vector<std::string> arguments{ZT_ADMIN_SIM_EXE};
    const std::vector<std::string> account{"-H", body["host"], "-u", body["user"], "-p", admin_password};
    if (logged["path"] == "/_sim/admin/import") {
        const fs::path source = body["source_path"].get<std::string>();
        if (body["kind"] == "folder") {
            for (const Json& file : body["files"])
                write_text(source / file.get<std::string>(), "replayed\n");
        } else {
            write_text(source, "replayed\n");
        }
        arguments.push_back("Admin");
        arguments.insert(arguments.end(), account.begin(), account.end());
        arguments.insert(arguments.end(), {"--importFileset", source.string(), "--filesetgroup", body["group"]});
    } else {
        arguments.insert(arguments.end(), account.begin(), account.end());
    }
    const pid_t pid = spawn(arguments, {{"ZENTHORA_SIM_DATA", simulator_data.string()}}, -1, work / "admin.out");
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("The Admin tool stand-in failed in the replay: " + read_text(work / "admin.out"));
}

// The same requests against a fresh simulator with the same seed, one after another. The model
// update is left out: the run starts it and does not wait for it.
struct Replay {
    Clock::duration wall{};
    double client_cpu_seconds = 0; // this process's, so not the Admin tool stand-ins'
};

double own_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds_of = [](const timeval& time) { return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6; };
    return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

Replay replay(const fs::path& work, const fs::path& seed, const std::vector<Json>& requests,
              AdminRequests admin_requests)
{
    const fs::path data = work / (admin_requests == AdminRequests::by_the_client ? "sim-floor" : "sim-floor-admin");
    Simulator simulator(data, seed);
    setenv("SSL_CERT_FILE", simulator.ca_file().c_str(), 1);
    const url_requests::Transport client = url_requests::curl_transport(true);

    const Clock::time_point started = Clock::now();
    const double cpu_before = own_cpu_seconds();
    for (const Json& logged : requests) {
        if (is_model_update(logged))
            continue;
        if (is_control(logged) && admin_requests == AdminRequests::by_the_admin_tool) {
            run_admin_tool(work, data, logged);
            continue;
        }
        url_requests::HttpRequest request;
        request.method = logged["method"];
        request.url = "https://localhost:" + std::to_string(logged["port"].get<int>()) + logged["path"].get<std::string>();
        for (const char* header : {"Content-Type", "Content-Disposition"})
            if (logged["headers"].contains(header))
                request.headers.emplace_back(header, logged["headers"][header].get<std::string>());
        if (!is_control(logged))
            request.headers.emplace_back("Authorization", token);
        request.body = body_of(logged);
        if (is_control(logged)) {
            Json body = Json::parse(request.body);
            body["password"] = admin_password;
            request.body = body.dump();
        }
        const url_requests::HttpAttempt attempt = client(request);
        if (attempt.failure != url_requests::HttpAttempt::Failure::none || attempt.status != logged["status"])
            throw std::runtime_error("The replay of " + request.method + " " + request.url + " got " +
                                     (attempt.failure == url_requests::HttpAttempt::Failure::none
                                          ? std::to_string(attempt.status)
                                          : attempt.error) +
                                     " instead of " + logged["status"].dump());
    }
    return {Clock::now() - started, own_cpu_seconds() - cpu_before};
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

double load_average()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// The floors are left out (nothing replayed) with --run-only.
void report(int pack_count, const ProgramRun& run, const std::optional<Replay>& replayed,
            const std::optional<Replay>& replayed_with_admin_tool)
{
    const auto server = [](const Json& request) { return !is_control(request); };
    const std::size_t server_requests =
        static_cast<std::size_t>(std::count_if(run.requests.begin(), run.requests.end(), server));
    const Connections handshakes = connections(run.requests, server);
    const double wall = seconds(run.usage.wall);
    const double cpu_share = run.usage.own_cpu_seconds / wall;
    auto mark = [](bool met) { return met ? "goal met" : "goal MISSED"; };

    std::printf("\nFull run of %d generated packs (3 custom fields, a smart group, 2 filesets, 2 profiles,\n"
                "5 queries and a dashboard each) by main_app against the simulator (load average %.1f):\n\n",
                pack_count, load_average());
    std::printf("  wall time of the run                       %7.2f s\n", wall);
    if (replayed && replayed_with_admin_tool) {
        const double ratio = wall / seconds(replayed->wall);
        const double ratio_with_admin_tool = wall / seconds(replayed_with_admin_tool->wall);
        std::printf("  floor: the same requests, one keep-alive   %7.2f s   ratio %5.2f\n", seconds(replayed->wall), ratio);
        std::printf("  floor with one Admin tool process each     %7.2f s   ratio %5.2f (goal <= 1.05: %s)\n",
                    seconds(replayed_with_admin_tool->wall), ratio_with_admin_tool, mark(ratio_with_admin_tool <= 1.05));
        std::printf("    for the credential check and the imports\n");
    }
    std::printf("  main_app's own CPU time                    %7.2f s   %.1f%% of the wall time (goal < 5%%: %s)\n",
                run.usage.own_cpu_seconds, 100 * cpu_share, mark(cpu_share < 0.05));
    std::printf("    of which in the kernel                   %7.2f s   (processes started, files, sockets)\n",
                run.usage.own_system_seconds);
    std::printf("    per pack                                 %7.2f ms\n", 1000 * run.usage.own_cpu_seconds / pack_count);
    if (replayed)
        std::printf("  the keep-alive client's CPU time           %7.2f s   %.1f%% of the run's wall time: the requests'\n"
                    "    for the same requests (libcurl, TLS)               own cost, within main_app's\n",
                    replayed->client_cpu_seconds, 100 * replayed->client_cpu_seconds / wall);
    std::printf("  main_app's peak memory                     %7.1f MiB\n", static_cast<double>(run.usage.peak_kib) / 1024);
    std::printf("  requests from main_app                     %7zu\n", server_requests);
    std::printf("  requests from the Admin tool               %7zu   (one process each)\n",
                run.requests.size() - server_requests);
    std::printf("  TLS handshakes of main_app                 %7zu   %.1f per 1,000 requests (goal 2: %s)\n",
                handshakes.opened, 1000.0 * static_cast<double>(handshakes.opened) / static_cast<double>(server_requests),
                mark(handshakes.opened == 2));
    std::printf("    fewest the server allows                 %7zu   (one per port and per %zu requests on it: %s)\n",
                handshakes.fewest, requests_per_connection, handshakes.opened <= handshakes.fewest ? "met" : "MISSED");
    std::fflush(stdout);
}

struct Measured {
    int pack_count = 0;
    long peak_kib = 0;
    double own_cpu_seconds = 0;
};

// Uploads pack_count generated packs and replays the run's requests twice (unless run_only), in a
// folder of its own.
Measured measure(const fs::path& work, int pack_count, bool run_only)
{
    fs::create_directories(work);
    const fs::path seed = work / "seed.json";
    write_text(seed, Json{{"custom_fields", Json::array({{{"field_name", "cf_asset_tag"}, {"display_name", "Asset Tag"}}})}}.dump());
    const ProgramRun run = run_program(work, seed, pack_count);
    std::optional<Replay> floor;
    std::optional<Replay> floor_with_admin_tool;
    if (!run_only) {
        floor = replay(work, seed, run.requests, AdminRequests::by_the_client);
        floor_with_admin_tool = replay(work, seed, run.requests, AdminRequests::by_the_admin_tool);
    }
    report(pack_count, run, floor, floor_with_admin_tool);
    return {pack_count, run.usage.peak_kib, run.usage.own_cpu_seconds};
}

// The peak memory of every size against that of the smallest.
void report_memory(const std::vector<Measured>& sizes)
{
    if (sizes.size() < 2)
        return;
    const Measured& smallest = *std::min_element(sizes.begin(), sizes.end(),
                                                 [](const Measured& a, const Measured& b) { return a.pack_count < b.pack_count; });
    std::printf("\nPeak memory against %d packs:\n", smallest.pack_count);
    for (const Measured& size : sizes) {
        if (&size == &smallest)
            continue;
        const double ratio = static_cast<double>(size.peak_kib) / static_cast<double>(smallest.peak_kib);
        std::printf("  %4d packs                                 %7.2f times (goal within 1.10: %s)\n", size.pack_count,
                    ratio, ratio <= 1.1 ? "goal met" : "goal MISSED");
    }
}

// main_app's own CPU time per pack at every size against that of the smallest: work that grows
// faster than the packs shows here.
void report_cpu_per_pack(const std::vector<Measured>& sizes)
{
    if (sizes.size() < 2)
        return;
    const auto per_pack = [](const Measured& size) { return size.own_cpu_seconds / size.pack_count; };
    const Measured& smallest = *std::min_element(sizes.begin(), sizes.end(),
                                                 [](const Measured& a, const Measured& b) { return a.pack_count < b.pack_count; });
    std::printf("\nmain_app's own CPU time per pack against %d packs (%.2f ms):\n", smallest.pack_count,
                1000 * per_pack(smallest));
    for (const Measured& size : sizes) {
        if (&size == &smallest)
            continue;
        const double ratio = per_pack(size) / per_pack(smallest);
        std::printf("  %4d packs: %.2f ms                         %7.2f times (goal within 1.10: %s)\n", size.pack_count,
                    1000 * per_pack(size), ratio, ratio <= 1.1 ? "goal met" : "goal MISSED");
    }
}

std::vector<int> pack_counts(int argc, char** argv)
{
    std::vector<int> counts;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--run-only")
            continue;
        if (argument != "--packs" || index + 1 == argc)
            throw std::invalid_argument("unknown argument '" + argument + "'");
        const int count = std::atoi(argv[++index]);
        if (count < 1)
            throw std::invalid_argument("--packs wants a positive number");
        counts.push_back(count);
    }
    if (counts.empty())
        counts = {50, 500};
    return counts;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> counts;
    try {
        counts = pack_counts(argc, argv);
    } catch (const std::invalid_argument& error) {
        std::cerr << "full_run_bench: " << error.what()
                  << "\nUsage: full_run_bench [--packs N]... [--run-only]   (default: 50, then 500)\n";
        return 2;
    }
    if (!std::getenv("ZENTHORA_SIM_NAMESPACE")) {
        std::cerr << "Run this inside the simulator's network namespace:\n"
                     "  sim/with-simulator.sh --no-simulator -- bench/full_run_bench   (from the build folder)\n";
        return 2;
    }
    std::random_device random;
    const fs::path work = fs::temp_directory_path() / ("zt-full-run-bench-" + std::to_string(random()));
    int status = 0;
    try {
        const bool run_only = std::find(argv + 1, argv + argc, std::string("--run-only")) != argv + argc;
        std::vector<Measured> sizes;
        for (const int count : counts)
            sizes.push_back(measure(work / (std::to_string(count) + "-packs"), count, run_only));
        report_memory(sizes);
        report_cpu_per_pack(sizes);
    } catch (const std::exception& error) {
        std::cerr << "full_run_bench: " << error.what() << '\n';
        status = 1;
    }
    if (status == 0 || !std::getenv("ZT_BENCH_KEEP"))
        fs::remove_all(work);
    else
        std::cerr << "Kept " << work << '\n';
    return status;
}
