// Fixture of the tests under Wine: the programs of the Windows zip run by Wine (Debian's
// re-implementation of the Windows API: its own registry, process start and command-line
// parser, console and file-system rules, Schannel), inside the private network namespace of
// every end-to-end test, against the Linux simulator on 127.0.0.1:443 and :20445. No emulation
// variable is set: to the program the host really is Windows.
//
//   prefix()          the test's own Wine prefix (WINEPREFIX), a copy of the template that the
//                     test WinePrefixTemplate makes (scripts/tools/wine-prefix-template.sh); a Wine
//                     server started for a prefix outside the namespace would open its sockets
//                     outside it, so no two tests share one
//   program_folder()  C:\Zenthora Uploader, or C:\<parent>\Zenthora Uploader: the zip unpacked,
//                     as an administrator does; also the base folder
//   windows_admin_path()  C:\Program Files\Zenthora\admin\ZenthoraAdmin.exe: the Admin tool
//                     stand-in built for Windows, which logs its arguments as Windows parsed
//                     them (admin_arguments()) and reaches the simulator through a locator
//                     file beside it
//
// The programs trust the simulator's test authority through SSL_CERT_FILE, which the program
// hands to libcurl: Wine's Schannel checks a certificate only against such a bundle (without
// one it takes any, which no test may count as a check), and matches the certificate to DNS
// names only, so the server is "localhost".
//
// Every test is skipped, saying why, when Wine, the Windows build or the prefix template is
// missing; never passed.
#pragma once

#include "support/e2e_fixture.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace wine {

// The Windows form of a Linux path, through Wine's drive Z: (the Linux root).
std::string z_drive_path(const std::filesystem::path& path);

class WineTest : public e2e::EndToEndTest {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& prefix() const { return prefix_; }
    std::filesystem::path drive_c() const { return prefix_ / "drive_c"; }
    // The Windows form (C:\...) of a path under drive_c().
    std::string windows_path(const std::filesystem::path& path) const;

    // The simulator, and the Admin stand-in's locator that leads to it.
    void start_simulator(const e2e::SimulatorSetup& setup = {});
    // Unpacks the zip into C:\Zenthora Uploader (inside `parent_folder`, UTF-8, when given) and
    // installs the Admin stand-in with the DLLs it loads.
    void install_windows_program(std::string_view parent_folder = {});
    // The Admin stand-in at windows_admin_path(), with the DLLs it loads taken from `program`.
    void install_windows_admin_tool(const std::filesystem::path& program);
    std::filesystem::path windows_admin_path() const;
    // Waits until every Windows program of the prefix has ended (an uninstaller goes on in a copy
    // of itself after the program Wine started has returned).
    void wait_for_windows_programs();

    // A Windows program run by Wine, with the program folder as working folder; `extra` adds to
    // the environment, and an empty value there removes the variable.
    e2e::ProgramRun run_windows(const std::string& program, const std::vector<std::string>& arguments,
                                const std::string& standard_input = {},
                                const std::map<std::string, std::string>& extra = {},
                                std::chrono::seconds limit = std::chrono::seconds(300));
    // main_app.exe with the four credentials on standard input, in prompt order.
    e2e::ProgramRun run_main_app_exe(const e2e::Credentials& credentials, const std::vector<std::string>& arguments = {},
                                     std::chrono::seconds limit = std::chrono::seconds(300));

    // What the Admin stand-in logged, one entry per start: {"command_line", "arguments"}.
    std::vector<Json> admin_arguments();

    // A value under HKEY_CURRENT_USER\<key> in the prefix's registry (Wine's reg.exe); `type` as
    // reg.exe names it: REG_SZ, REG_DWORD, ...
    void set_user_registry_value(const std::string& key, const std::string& name, const std::string& type,
                                 const std::string& data);

private:
    void write_windows_admin_locator();

    std::filesystem::path prefix_;
};

} // namespace wine
