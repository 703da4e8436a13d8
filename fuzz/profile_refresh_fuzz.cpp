// A configuration profile as the pass meets it: checked by the preflight, and when the check
// passes, refreshed with a new PayloadUUID and written back as XML that must check again. The
// pack check reads what the refresh reads of it exactly when the preflight passes it.
#include "engine/packs/refresh_uuid_plist.h"
#include "platform/file_io.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path profile_file()
{
    static const fs::path file = [] {
        const fs::path folder = fs::temp_directory_path() / ("zt-profile-fuzz-" + std::to_string(getpid()));
        fs::create_directories(folder);
        return folder / "Fuzzed.mobileconfig";
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path file = profile_file();
    write_file_whole(file, std::string_view(reinterpret_cast<const char*>(data), size));
    const bool refused = engine::check_profile(file).has_value();
    if (refused == engine::profile_identity(file).has_value())
        std::abort();
    if (refused)
        return 0;
    try {
        engine::refresh_uuid_plist(file);
    } catch (const FileError&) {
        std::abort(); // the preflight passed it, so the pass must not fail on it
    }
    if (engine::check_profile(file))
        std::abort();
    return 0;
}
