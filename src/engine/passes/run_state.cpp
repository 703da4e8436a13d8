/*
 * Hands the passes a collection's folder and its file listing, marking that collection as the one
 * in progress each time.
 */
#include "engine/passes/run_state.h"

#include "common/path_text.h"
#include "common/trace.h"

#include <utility>

namespace fs = std::filesystem;

namespace engine {

fs::path RunState::collection_folder(std::size_t index) const
{
    collection_in_progress = index;
    progress.collection(index, collections.size(), collections.at(index));
    return workspace().extracted / utf8_to_path(collections.at(index));
}

void RunState::trace(std::string_view line) const
{
    if (acts())
        ::trace(line);
}

const FolderListing& RunState::collection_files(std::size_t index) const
{
    // Asked for even when the cached listing fits, since this call also moves the progress on.
    fs::path folder = collection_folder(index);
    if (!listed_ || listed_->folder() != folder)
        listed_.emplace(std::move(folder));
    return *listed_;
}

} // namespace engine
