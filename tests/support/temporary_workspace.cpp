/*
 * Points the workspace that engine::workspace() hands out at folders under a temporary base, and
 * plants and checks two files of an earlier run there.
 */
#include "support/temporary_workspace.h"

#include "engine/base/workspace.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace test_support {

void TemporaryWorkspace::reset()
{
    engine::Workspace& folders = engine::workspace();
    // Starting from a default Workspace drops whatever a test left in fields not set below.
    folders = engine::Workspace();
    folders.base_folder = base();
    folders.cache = base() / "cache";
    folders.dashboards = folders.cache / "dashboards";
    folders.logs = folders.cache / "logs";
    folders.downloads = base() / "downloads";
    folders.extracted = base() / "extracted";
    folders.templates = base() / "templates";
    folders.media = base() / "media";
}

TemporaryWorkspace::~TemporaryWorkspace()
{
    // Runs before folder_ is destroyed, so these paths are dropped before their folder goes.
    engine::workspace() = engine::Workspace();
}

void plant_earlier_run_files(const fs::path& base)
{
    write_file(base / "extracted" / "Old" / "left.txt", "from the last run");
    write_file(base / "cache" / "dashboards" / "DR_old.json", "{}");
}

void expect_earlier_run_files_untouched(const fs::path& base)
{
    EXPECT_EQ(read_file(base / "extracted" / "Old" / "left.txt"), "from the last run");
    EXPECT_EQ(read_file(base / "cache" / "dashboards" / "DR_old.json"), "{}");
}

} // namespace test_support
