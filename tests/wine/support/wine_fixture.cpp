/*
 * Runs Windows programs through Wine for one test at a time, each in a prefix copied from a shared
 * template so that registry and file changes stay with that test. SetUp checks what the tests
 * need, skips when something is missing, and otherwise copies the prefix; TearDown stops that
 * prefix's Wine server. A test normally installs the program first and may start the simulator
 * before or after, since both steps try to write the locator file and the later one succeeds. The
 * run helpers and the registry setter go through run_windows, which builds the environment afresh
 * for each start.
 */
#include "support/wine_fixture.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace wine {

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// u8string() gives UTF-8 whatever the locale; its char8_t units are copied one by one because
// std::string does not take them directly.
std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void write_text(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A copy of the prefix template. The Windows system folder (630 MB of DLLs that no program here
// writes to) is hard-linked, or copied where the work folder is on another file system; the
// registry files and the rest, which Wine writes, are copied.
void copy_prefix(const fs::path& from, const fs::path& to)
{
    // Kept relative so that the same value can be joined to both trees and compared with the
    // entries of the walk below.
    const fs::path system32 = fs::path("drive_c") / "windows" / "system32";
    fs::create_directories(to / system32);
    try {
        fs::copy(from / system32, to / system32,
                 fs::copy_options::recursive | fs::copy_options::create_hard_links | fs::copy_options::copy_symlinks);
    } catch (const fs::filesystem_error&) {
        // A failed linking attempt may leave part of the tree behind, and fs::copy without an
        // overwrite option fails on a file that exists, so the copy starts from an empty folder.
        fs::remove_all(to / system32);
        fs::create_directories(to / system32);
        fs::copy(from / system32, to / system32, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    for (auto entry = fs::recursive_directory_iterator(from); entry != fs::recursive_directory_iterator(); ++entry) {
        const fs::path relative = entry->path().lexically_relative(from);
        if (relative == system32) {
            // This folder is filled already; going down into it again would make copy_file throw
            // on the first file that is there.
            entry.disable_recursion_pending();
            continue;
        }
        const fs::path target = to / relative;
        // Links are tested first because is_directory() follows them: a drive link of the prefix,
        // such as the one for Z: to the Linux root, would otherwise become an ordinary folder.
        if (entry->is_symlink())
            fs::copy_symlink(entry->path(), target);
        else if (entry->is_directory())
            fs::create_directories(target);
        else
            fs::copy_file(entry->path(), target);
    }
}

// Names the first requirement that is missing, or returns an empty string when all four are there,
// which SetUp takes as leave to go on.
std::string missing_reason()
{
    if (!fs::exists(ZT_WINE))
        return std::string("No Wine at ") + ZT_WINE + ": scripts/setup.sh --for-tests installs wine64.";
    if (!fs::exists(ZT_WINDOWS_ZIP))
        return std::string("No Windows zip at ") + ZT_WINDOWS_ZIP + ": scripts/build-windows.sh builds it.";
    if (!fs::exists(ZT_WINDOWS_ADMIN_SIM))
        return std::string("No Windows Admin stand-in at ") + ZT_WINDOWS_ADMIN_SIM + ": scripts/build-windows.sh builds it.";
    if (!fs::exists(fs::path(ZT_WINE_PREFIX_TEMPLATE) / ".template-of"))
        return std::string("No Wine prefix template at ") + ZT_WINE_PREFIX_TEMPLATE +
               ": the test WinePrefixTemplate makes it (ctest -L wine runs it first).";
    return {};
}

} // namespace

std::string z_drive_path(const fs::path& path)
{
    // For example /tmp/w/read.script becomes Z:\tmp\w\read.script; a relative path is first
    // resolved against the current folder.
    std::string text = "Z:" + utf8(fs::absolute(path));
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

void WineTest::SetUp()
{
    EndToEndTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it has to be asked
    // for here.
    if (HasFatalFailure())
        return;
    if (const std::string reason = missing_reason(); !reason.empty())
        GTEST_SKIP() << reason;
    // Set only once nothing is missing: googletest calls TearDown after a skip too, and an empty
    // prefix_ tells it that there is no Wine server to stop.
    prefix_ = work_folder() / "prefix";
    copy_prefix(ZT_WINE_PREFIX_TEMPLATE, prefix_);
}

void WineTest::TearDown()
{
    if (!prefix_.empty()) {
        QProcess server;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(q("WINEPREFIX"), q(prefix_.string()));
        server.setProcessEnvironment(environment);
        server.start(q("wineserver"), {q("--kill")});
        server.waitForFinished(20000);
    }
    EndToEndTest::TearDown();
}

std::string WineTest::windows_path(const fs::path& path) const
{
    // The path must lie under drive_c(): drive_c/Zenthora Uploader/main_app.exe becomes
    // C:\Zenthora Uploader\main_app.exe, while one outside would keep its ".." parts.
    std::string text = "C:\\" + utf8(path.lexically_relative(drive_c()));
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

void WineTest::start_simulator(const e2e::SimulatorSetup& setup)
{
    EndToEndTest::start_simulator(setup);
    write_windows_admin_locator();
}

void WineTest::install_windows_program(std::string_view parent_folder)
{
    // Going through u8string makes the path read the bytes as UTF-8; an empty parent leaves the
    // program directly under drive_c().
    const fs::path parent = drive_c() / fs::path(std::u8string(parent_folder.begin(), parent_folder.end()));
    const fs::path unpacked = work_folder() / "unpacked";
    fs::create_directories(unpacked);
    QProcess unzip;
    unzip.start(q("unzip"), {q("-q"), q(ZT_WINDOWS_ZIP), q("-d"), q(unpacked.string())});
    if (!unzip.waitForFinished(60000) || unzip.exitCode() != 0)
        throw std::runtime_error(std::string("Cannot unpack ") + ZT_WINDOWS_ZIP);
    const fs::path top = fs::directory_iterator(unpacked)->path(); // the zip's one program folder
    const fs::path program = parent / "Zenthora Uploader";
    fs::create_directories(parent);
    // A rename cannot cross file systems; both folders are under the work folder. It also gives
    // the program folder its fixed name, whatever the zip calls it.
    fs::rename(top, program);
    use_folders(e2e::Host::windows, program, program, prefix_);
    install_windows_admin_tool(program);
}

void WineTest::install_windows_admin_tool(const fs::path& program)
{
    const fs::path admin = windows_admin_path();
    fs::create_directories(admin.parent_path());
    fs::copy_file(ZT_WINDOWS_ADMIN_SIM, admin);
    for (const auto& entry : fs::directory_iterator(program))
        if (entry.path().extension() == ".dll")
            fs::copy_file(entry.path(), admin.parent_path() / entry.path().filename());
    write_windows_admin_locator();
}

void WineTest::wait_for_windows_programs()
{
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(q("WINEPREFIX"), q(prefix_.string()));
    server.setProcessEnvironment(environment);
    server.start(q("wineserver"), {q("--wait")});
    if (!server.waitForFinished(120000))
        throw std::runtime_error("The Windows programs of " + prefix_.string() + " did not end within two minutes");
}

fs::path WineTest::windows_admin_path() const
{
    return drive_c() / "Program Files" / "Zenthora" / "admin" / "ZenthoraAdmin.exe";
}

void WineTest::write_windows_admin_locator()
{
    if (fs::exists(windows_admin_path()) && fs::exists(work_folder() / "sim"))
        write_text(windows_admin_path().parent_path() / "zenthora-sim-locator.json",
                   Json{{"data_folder", z_drive_path(simulator().data_folder())}}.dump());
}

e2e::ProgramRun WineTest::run_windows(const std::string& program, const std::vector<std::string>& arguments,
                                      const std::string& standard_input,
                                      const std::map<std::string, std::string>& extra, std::chrono::seconds limit)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Nothing of the Linux seams: on Windows the program reads none of them, and a Linux path
    // means nothing there.
    for (const char* name : {"ZENTHORA_UPLOADER_HOST", "ZENTHORA_UPLOADER_SYSROOT", "ZENTHORA_SIM_DATA", "SSL_CERT_FILE",
                             "CURL_CA_BUNDLE", "QT_QPA_PLATFORM", "LD_PRELOAD"})
        environment.remove(q(name));
    environment.insert(q("WINEPREFIX"), q(prefix_.string()));
    // ZT_WINE_DEBUG, when set, is Wine's debug channel list for a look inside a failing test
    // (for example "+seh,+tid"); Wine is silent otherwise.
    const char* const debug_channels = std::getenv("ZT_WINE_DEBUG");
    environment.insert(q("WINEDEBUG"), q(debug_channels != nullptr ? debug_channels : "-all"));
    // An empty override disables these two DLLs, which keeps Wine from offering to install Mono
    // and Gecko in a dialog that no test would answer.
    environment.insert(q("WINEDLLOVERRIDES"), q("mscoree,mshtml="));
    // File names reach Linux as UTF-8 whatever the test's own locale.
    environment.insert(q("LC_ALL"), q("C.UTF-8"));
    // Puts back the variable removed above, now with a path that a Windows program can open;
    // simulator() is asked only when its folder shows that one was started.
    if (fs::exists(work_folder() / "sim"))
        environment.insert(q("SSL_CERT_FILE"), q(z_drive_path(simulator().ca_file())));
    // Applied last, so a caller can replace or remove any variable set above.
    for (const auto& [name, value] : extra) {
        if (value.empty())
            environment.remove(q(name));
        else
            environment.insert(q(name), q(value));
    }

    QProcess process;
    process.setProgram(q(ZT_WINE));
    QStringList list{q(program)};
    for (const std::string& argument : arguments)
        list << q(argument);
    process.setArguments(list);
    process.setProcessEnvironment(environment);
    // Before the program is installed there is no program folder, as when reg is run on a fresh
    // prefix; drive_c() serves then.
    process.setWorkingDirectory(q(utf8(program_folder().empty() ? drive_c() : program_folder())));
    return e2e::run_started_program(process, standard_input, limit);
}

e2e::ProgramRun WineTest::run_main_app_exe(const e2e::Credentials& given, const std::vector<std::string>& arguments,
                                           std::chrono::seconds limit)
{
    const std::string input = given.server + "\n" + given.token + "\n" + given.admin_user + "\n" +
                              given.admin_password + "\n";
    return run_windows(windows_path(program_folder() / "main_app.exe"), arguments, input, {}, limit);
}

std::vector<Json> WineTest::admin_arguments()
{
    std::vector<Json> entries;
    // When there is no log file the stream fails to open, the loop never runs and the result is
    // empty, the same as for a log without entries.
    std::ifstream in(simulator().data_folder() / "admin-arguments.jsonl", std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            entries.push_back(Json::parse(line));
    return entries;
}

void WineTest::set_user_registry_value(const std::string& key, const std::string& name, const std::string& type,
                                       const std::string& data)
{
    // With /f reg overwrites an existing value without asking, so a test may set the same name
    // twice. The key is given without its root: "Software\\X" becomes HKCU\Software\X.
    const e2e::ProgramRun run = run_windows("reg", {"add", "HKCU\\" + key, "/v", name, "/t", type, "/d", data, "/f"});
    if (!run.finished || run.exit_code != 0)
        throw std::runtime_error("reg add " + key + " " + name + " failed: " + run.standard_output + run.standard_error);
}

} // namespace wine
