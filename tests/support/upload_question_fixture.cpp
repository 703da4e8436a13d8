#include "support/upload_question_fixture.h"

#include "app/main_window.h"
#include "app/upload.h"
#include "engine/base/workspace.h"
#include "engine/packs/pack_files.h"
#include "engine/record/run_record.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace test_support {

void UploadQuestionTest::SetUp()
{
    for (const CachedPack& pack : cached_)
        write_file(cache_file(pack), "the bytes of " + pack.name);
}

fs::path UploadQuestionTest::cache_file(const CachedPack& pack)
{
    return engine::workspace().cache / pack.key / pack.name;
}

std::unique_ptr<MainWindow> UploadQuestionTest::open_window(const std::vector<CachedPack>& ticked,
                                                            const std::string& typed_server)
{
    // The window lists all of cached_, not just ticked; a ticked pack missing from cached_ finds
    // no row.
    PackLists lists;
    for (const CachedPack& pack : cached_)
        lists[pack.key].push_back(pack.name);
    auto window = std::make_unique<MainWindow>(lists, std::vector<Json>{});
    UploadAction& upload = window->upload_action();
    upload.set_run_function([this, &upload](LogSink*) -> std::optional<std::string> {
        // A test must hold seen_ too when it reads these members while a run may be going.
        std::lock_guard lock(seen_);
        ++runs_;
        resumed_from_ = upload.resume_from();
        return std::nullopt;
    });
    for (const CachedPack& pack : ticked)
        tick_pack(*window, pack.key, pack.name);
    fill_details(*window, typed_server);
    return window;
}

void UploadQuestionTest::add_cached_packs(engine::RunRecord& record, const std::vector<CachedPack>& packs)
{
    for (const CachedPack& pack : packs) {
        // Size and hash are taken from the file itself, so it must already be in the cache.
        record.add_pack(pack.name, fs::file_size(cache_file(pack)), engine::file_sha256(cache_file(pack)));
        // Cuts a four-character ending: "Demo.zip" gives the collection "Demo".
        record.add_collection(pack.name.substr(0, pack.name.size() - 4), pack.name);
    }
}

fs::path UploadQuestionTest::keep_record(const engine::RunRecord& record, const std::string& stamp)
{
    const fs::path file = engine::workspace().logs / (stamp + ".json");
    write_file(file, record.text());
    return file;
}

} // namespace test_support
