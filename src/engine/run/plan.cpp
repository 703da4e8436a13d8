/*
 * Previews a run by letting the passes go in planning mode, then words the resulting record as
 * lines for the user. plan_passes has to come first, because plan_lines reads only the record the
 * passes filled. Both go through the member_kinds table in its order, so the preview follows the
 * order of the passes.
 */
#include "engine/run/plan.h"

#include "common/json_members.h"
#include "engine/passes/member_kinds.h"
#include "engine/passes/run_state.h"
#include "engine/record/plan_text.h"
#include "engine/record/run_record.h"

namespace engine {

namespace {

// Each kind's objects in the collection (or in what it took over), in the run's order.
void object_lines(std::vector<std::string>& lines, const Json& collection)
{
    // A kind without a plan_lines function adds nothing to the plan.
    for (const MemberKind& kind : member_kinds())
        if (kind.plan_lines)
            kind.plan_lines(collection, lines);
}

// What a resumed run takes over from the stopped one, after what it would create.
void taken_over_lines(std::vector<std::string>& lines, const Json& collection, const Json& started)
{
    const Json& resumed = member(collection, "resumed");
    // Gathered apart so that the heading appears only when there is something below it, and so
    // that each line can be indented four spaces further.
    std::vector<std::string> earlier;
    object_lines(earlier, resumed);
    if (earlier.empty())
        return;
    lines.push_back("    Already created by the run of " + plan_text(started) + ", not created again:");
    for (const std::string& line : earlier)
        lines.push_back("    " + line);
}

} // namespace

void plan_passes(RunState& run)
{
    class SilentSink : public LogSink {
    public:
        void append_line(const std::string&) override {}
    } silent;
    // The destructor puts the real log back even when a pass throws, so the caller's report of the
    // failure is shown. Being declared after silent, it is destroyed before it, and log_view never
    // points to a sink that is gone.
    struct Restore {
        RunState& run;
        ~Restore()
        {
            run.log_view = run.plan_view;
            run.plan_view = nullptr;
            run.planning = false;
        }
    } restore{run};
    // The real log has to be saved in plan_view before log_view is redirected; Restore takes it
    // back from there.
    run.plan_view = run.log_view;
    run.log_view = &silent;
    run.planning = true;
    for (const MemberKind& kind : member_kinds())
        kind.run(run);
}

std::vector<std::string> plan_lines(const RunRecord& plan)
{
    const Json& record = plan.json();
    const bool resumed = member(record, "resumed_from").is_object();
    std::vector<std::string> lines{"\nPlan for the server " + plan_text(member(record, "server")) +
                                   (resumed ? ": resuming the stopped run, a run of the staged packs would still create"
                                            : ": a run of the staged packs would create")};
    for (const Json& collection : member(record, "collections")) {
        lines.push_back("\nCollection " + plan_shown(member(collection, "name")) + " from " +
                        plan_text(member(collection, "pack")));
        // An unchanged line count after object_lines means that the collection has no objects to
        // create, and "nothing" is said instead.
        const std::size_t before = lines.size();
        object_lines(lines, collection);
        if (lines.size() == before)
            lines.push_back("    nothing");
        taken_over_lines(lines, collection, member(member(record, "resumed_from"), "started"));
    }
    lines.push_back("\nPlan only: no write request was sent to the server, no fileset was imported and no model "
                    "update was started.");
    return lines;
}

} // namespace engine
