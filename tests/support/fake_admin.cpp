/*
 * Replaces the shared Admin state with one whose runners call back into this object, which records
 * command lines and hands out queued outputs. Because those runners capture this, the destructor
 * puts a default state back before the object goes. The hooks on_call and while_running survive a
 * reset.
 */
#include "support/fake_admin.h"

namespace test_support {

void FakeAdmin::reset()
{
    calls.clear();
    outputs.clear();
    exit_code = 0;
    started = true;
    start_problem = "No such file or directory";
    abnormal_end.clear();
    zenthora_admin::State& admin = zenthora_admin::state();
    admin = zenthora_admin::State();
    admin.os_type = "macos";
    admin.zt_admin_path = tool_path;
    admin.admin_installed = true;
    admin.admin_user = user;
    admin.admin_password = password;
    admin.run_and_wait = [this](const std::vector<std::string>& argv, zenthora_admin::AdminOutput,
                                const zenthora_admin::WhileWaiting& while_waiting) {
        calls.push_back(argv);
        if (on_call)
            on_call(argv, false);
        if (while_running)
            while_running(while_waiting);
        std::string output;
        if (!outputs.empty()) {
            output = outputs.front();
            outputs.pop_front();
        }
        // A run that did not start reports -1 and start_problem, otherwise exit_code and no
        // problem; a queued output is used up either way.
        return zenthora_admin::process_result({started, started ? exit_code : -1, started ? "" : start_problem,
                                               abnormal_end},
                                              output);
    };
    admin.start_detached = [this](const std::vector<std::string>& argv) {
        calls.push_back(argv);
        if (on_call)
            on_call(argv, true);
        return true;
    };
}

FakeAdmin::~FakeAdmin()
{
    zenthora_admin::state() = zenthora_admin::State();
}

} // namespace test_support
