// A run's record read back for a resume: whatever the bytes, the reader refuses them with a
// sentence or gives a record whose every accessor works, and nothing crashes, hangs or grows
// without bound. A record read is one a resumed run can take every decision from.
#include "engine/record/resumed_custom_fields.h"
#include "engine/record/resumed_payloads.h"
#include "engine/record/resumed_run.h"
#include "platform/file_io.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;
using engine::Created;
using engine::ResumedRun;

namespace {

const fs::path& record_file()
{
    static const fs::path file = fs::temp_directory_path() / ("zt-record-fuzz-" + std::to_string(getpid()) + ".json");
    static const bool removed_at_exit = std::atexit([] {
        std::error_code ignored;
        fs::remove(record_file(), ignored);
    }) == 0;
    (void)removed_at_exit;
    return file;
}

void use_everything(ResumedRun& resumed)
{
    resumed.started();
    resumed.server();
    resumed.stopped_step();
    resumed.stopped_collection();
    // As the server lists them: each payload's id, name and parent_id only.
    const Json payloads = Json::parse(R"({"results": [{"id": 1001, "name": "G", "parent_id": null},
        {"id": 1002, "name": "F", "parent_id": 1001},
        {"id": 1003, "name": "com.github.macadmins.Nudge.mobileconfig", "parent_id": null}]})");
    resumed.set_server_lists(payloads, Json::parse(R"([{"field_name": "cf_a"}])"));
    payload_list_before(resumed, payloads);
    custom_fields_saved(resumed);
    for (std::size_t collection = 0; collection < 3; ++collection) {
        resumed.collection_name(collection);
        custom_field_save(resumed, collection);
        for (Created kind : {Created::custom_fields, Created::custom_field_saves, Created::smart_groups,
                             Created::fileset_group, Created::filesets, Created::profiles, Created::move,
                             Created::deployment, Created::query_group, Created::queries, Created::dashboards}) {
            ResumedRun::write(resumed.entries(collection, kind));
            for (const Json& entry : resumed.entries(collection, kind))
                if (entry.is_object() && entry.contains("file") && entry["file"].is_string())
                    ResumedRun::write(resumed.entry_for_file(collection, kind, entry["file"]));
        }
        for (const Json& entry : resumed.entries(collection, Created::filesets)) {
            Json found;
            if (entry.is_object() && entry.contains("file") && entry["file"].is_string())
                earlier_fileset(resumed, collection, entry["file"], found);
        }
        for (const Json& entry : resumed.entries(collection, Created::profiles)) {
            Json found;
            if (entry.is_object() && entry.contains("file") && entry["file"].is_string())
                earlier_profile(resumed, collection, entry["file"], found);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    write_file_whole(record_file(), std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        ResumedRun resumed = ResumedRun::read(record_file());
        use_everything(resumed);
    } catch (const engine::ResumeRefused&) {
        // A refusal with its sentence is the reader's answer to a bad record.
    }
    return 0;
}
