// Ending the waited child on Windows: a job object closed by the system when the program ends,
// which ends every process in it (the tool and what it started).
#include "platform/child_guard.h"

#include <windows.h>

namespace platform {

namespace {

HANDLE child_job()
{
    static const HANDLE job = [] {
        const HANDLE created = ::CreateJobObjectW(nullptr, nullptr);
        if (!created)
            return HANDLE{nullptr};
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            ::CloseHandle(created);
            return HANDLE{nullptr};
        }
        // Never closed by hand: the system closes it as the program ends, and ends the job then.
        return created;
    }();
    return job;
}

BOOL WINAPI end_children_on(DWORD)
{
    end_waited_children();
    // Not handled here: the default handler ends the program.
    return FALSE;
}

} // namespace

bool put_in_child_job(void* process)
{
    const HANDLE job = child_job();
    return job && ::AssignProcessToJobObject(job, static_cast<HANDLE>(process));
}

void end_waited_children()
{
    if (waited_child() == 0)
        return;
    if (const HANDLE job = child_job())
        ::TerminateJobObject(job, 1);
}

void end_waited_children_on_termination_signals()
{
    ::SetConsoleCtrlHandler(end_children_on, TRUE);
}

} // namespace platform
