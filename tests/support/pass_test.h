// The fixture of the pass tests: a workspace in a temporary folder, stand-ins for the server and
// the Admin tool, the run's log kept, and collections added as the extraction would add them.
#pragma once

#include "engine/passes/run_state.h"
#include "support/fake_admin.h"
#include "support/fake_rest.h"
#include "support/recorded_log.h"
#include "support/temporary_workspace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace test_support {

class PassTest : public ::testing::Test {
public:
    explicit PassTest(std::string server_dns = "zt.example") : rest(std::move(server_dns)) { run.log_view = &log; }

    // A collection of the run with its own record and an empty folder among the extracted ones.
    std::filesystem::path add_collection(const std::string& name)
    {
        run.collections.push_back(name);
        engine::CollectionRecord record;
        record.id = static_cast<int>(run.records.size()) + 1;
        run.records.push_back(record);
        const std::filesystem::path collection_folder = engine::workspace().extracted / name;
        std::filesystem::create_directories(collection_folder);
        return collection_folder;
    }

    TemporaryWorkspace workspace_folders;
    FakeRest rest;
    FakeAdmin admin;
    RecordedLog log;
    engine::RunState run;
};

} // namespace test_support
