// The recent server that the window offers, read from Wine's registry (its own implementation of
// the Windows registry API, under QSettings) rather than the emulation's JSON stand-in: the
// values the Admin application writes under HKEY_CURRENT_USER\Software\Zenthora\Zenthora Admin,
// found whatever the letter case of their names, as Windows finds them, the port as text or as a
// number (REG_DWORD). The window runs under a
// virtual X display (xvfb-run) and is read through its --script hook.
#include "support/wine_fixture.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {

const char* const admin_key = "Software\\Zenthora\\Zenthora Admin";

struct ValueNames {
    const char* name;
    const char* address;
    const char* admin;
    const char* port;
    const char* port_type;
};

class RecentServersUnderWine : public wine::WineTest {
protected:
    // The server and admin fields as the window opens.
    Json opened_window_fields()
    {
        const fs::path dump = work_folder() / "window.json";
        fs::remove(dump);
        const fs::path script = work_folder() / "read.script";
        std::ofstream(script, std::ios::binary) << "dump " << wine::z_drive_path(dump) << "\nquit\n";
        const e2e::ProgramRun run =
            run_windows(windows_path(program_folder() / "Zenthora Uploader.exe"), {"--script", wine::z_drive_path(script)});
        EXPECT_TRUE(run.finished) << run.standard_output << run.standard_error;
        EXPECT_EQ(run.exit_code, 0) << run.standard_output << run.standard_error;
        if (!fs::exists(dump))
            return Json::object();
        const Json window = e2e::read_json(dump);
        return Json{{"server", window["server"]}, {"admin", window["admin"]}};
    }

    void delete_admin_key() { run_windows("reg", {"delete", std::string("HKCU\\") + admin_key, "/f"}); }
};

TEST_F(RecentServersUnderWine, Window_AdminValuesInAnyLetterCase_FillServerAndAdmin)
{
    const ValueNames cases[] = {
        {"as the Admin application writes them", "lastServerAddr", "lastAdminName", "lastServerPort", "REG_SZ"},
        {"all capitals", "LASTSERVERADDR", "LASTADMINNAME", "LASTSERVERPORT", "REG_SZ"},
        {"mixed per value", "lastserverADDR", "LastAdminName", "lastserverport", "REG_SZ"},
        {"port as a number", "lastServerAddr", "lastAdminName", "lastServerPort", "REG_DWORD"},
    };
    install_windows_program();
    for (const ValueNames& names : cases) {
        SCOPED_TRACE(names.name);
        delete_admin_key();
        set_user_registry_value(admin_key, names.address, "REG_SZ", "zt.example.org");
        set_user_registry_value(admin_key, names.admin, "REG_SZ", "registry admin");
        set_user_registry_value(admin_key, names.port, names.port_type, "8443");
        EXPECT_EQ(opened_window_fields(), (Json{{"server", "zt.example.org"}, {"admin", "registry admin"}}));
    }
}

TEST_F(RecentServersUnderWine, Window_NoAdminKeyOrAValueMissing_FieldsLeftEmpty)
{
    install_windows_program();
    delete_admin_key();
    EXPECT_EQ(opened_window_fields(), (Json{{"server", ""}, {"admin", ""}})) << "no key";
    set_user_registry_value(admin_key, "lastServerAddr", "REG_SZ", "zt.example.org");
    set_user_registry_value(admin_key, "lastAdminName", "REG_SZ", "registry admin");
    EXPECT_EQ(opened_window_fields(), (Json{{"server", ""}, {"admin", ""}})) << "no port value";
}

} // namespace
