// The workspace's folders laid out as a run lays them out, under a fresh temporary folder; the
// workspace is set back to none when it goes.
#pragma once

#include "support/test_support.h"

#include <filesystem>

namespace test_support {

class TemporaryWorkspace {
public:
    TemporaryWorkspace() { reset(); }
    // Every folder of the workspace set afresh under the base.
    void reset();
    ~TemporaryWorkspace();
    const std::filesystem::path& base() const { return folder_.path(); }

private:
    TemporaryFolder folder_;
};

// What an earlier run left in the workspace under base (extracted files, a repointed dashboard),
// which a run that ends at a credential check must not touch.
void plant_earlier_run_files(const std::filesystem::path& base);
void expect_earlier_run_files_untouched(const std::filesystem::path& base);

} // namespace test_support
