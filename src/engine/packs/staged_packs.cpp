/*
 * Records each pack in a folder with its size and hash, or with the reason it is no regular file,
 * and finds a record again by exact file name.
 */
#include "engine/packs/staged_packs.h"

#include "common/path_text.h"
#include "engine/packs/pack_files.h"
#include "engine/base/workspace.h"
#include "platform/file_io.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace engine {

StagedPacks read_staged_packs(const fs::path& downloads)
{
    StagedPacks packs;
    for (const fs::path& path : list_matching(downloads, pack_pattern)) {
        StagedPack pack{file_name_utf8(path), 0, "", ""};
        // Looked at before it is opened; the hash judges what opened again.
        if (const std::optional<std::string> kind = not_a_regular_file(path)) {
            pack.not_a_file = *kind;
        } else {
            // With an error_code, a file that vanishes after the check above does not throw here;
            // its size becomes the largest uintmax_t, not 0.
            std::error_code unknown;
            pack.size = fs::file_size(path, unknown);
            pack.sha256 = file_sha256(path);
        }
        packs.push_back(std::move(pack));
    }
    return packs;
}

const StagedPack* find_staged_pack(const StagedPacks& packs, const std::string& file)
{
    const auto found = std::find_if(packs.begin(), packs.end(), [&file](const StagedPack& pack) { return pack.file == file; });
    // Points into the caller's vector, so it dangles once that vector is destroyed or reallocates.
    return found == packs.end() ? nullptr : &*found;
}

} // namespace engine
