#include "modules/zenthora_admin_process.h"
#include "modules/zenthora_admin.h"

namespace zenthora_admin {

State::State() : run_and_wait(run_process_and_wait), start_detached(start_process_detached) {}

State& state()
{
    static State instance;
    return instance;
}

} // namespace zenthora_admin
