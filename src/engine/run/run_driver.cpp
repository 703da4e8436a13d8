// The run driver: one upload, from the credential checks to the model update. A failure after
// the credential checks ends the run with one log line that says what failed, where, and what
// was left on the server; the run still returns, so a caller can hide its busy indicator.
#include "engine/run/run_driver.h"

#include "common/path_text.h"
#include "common/trace.h"
#include "common/visible_text.h"
#include "engine/base/log_text.h"
#include "engine/base/run_error.h"
#include "engine/base/text_forms.h"
#include "engine/base/workspace.h"
#include "engine/packs/pack_files.h"
#include "engine/packs/unzip.h"
#include "engine/passes/member_kinds.h"
#include "engine/passes/run_state.h"
#include "engine/record/created_objects.h"
#include "engine/record/earlier_run.h"
#include "engine/record/record_kinds.h"
#include "engine/record/recording_sink.h"
#include "engine/record/resumed_payloads.h"
#include "engine/record/resumed_run.h"
#include "engine/record/run_files.h"
#include "engine/record/run_journal.h"
#include "engine/record/run_summary.h"
#include "engine/run/account_check_report.h"
#include "engine/run/console_credentials.h"
#include "engine/run/credential_checks.h"
#include "engine/run/engine_start.h"
#include "engine/run/plan.h"
#include "engine/run/preflight.h"
#include "engine/run/token_check_report.h"
#include "engine/run/waiting_lines.h"
#include "modules/url_requests.h"
#include "modules/zenthora_admin.h"
#include "platform/file_io.h"

#include <QDateTime>

#include <exception>
#include <iostream>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace engine {

namespace {

constexpr std::string_view admin_download_page = "https://www.zenthora.com/downloads/zenthora-admin";

std::string list_text(const std::vector<std::string>& items)
{
    std::string text = "[";
    for (const auto& item : items)
        text += (text.size() > 1 ? ", '" : "'") + item + "'";
    return text + "]";
}

// The run credentials now in effect: the window's details (or the console's variables) when all
// four were handed over, the console's answers otherwise. missing: the answer standard input
// ended before, or empty.
struct TakenCredentials {
    RunCredentials credentials;
    std::string missing;
};

TakenCredentials take_credentials(const RunOptions& options)
{
    const RunCredentials& credentials = run_credentials();
    if (!credentials.complete()) {
        ConsoleCredentials read = read_console_credentials(options.secret_store);
        if (!read.store_unavailable.empty())
            std::cerr << "The system's secure store could not be asked (" << read.store_unavailable
                      << "); the API token, the Admin user and the Admin password are read from standard input.\n";
        // Standard output keeps the prompts and the run's lines as they are without a store.
        if (read.from_store)
            std::cerr << "The API token and the Admin password kept on this computer for "
                      << visible_text(read.credentials.admin_user) << " on " << visible_text(read.credentials.server_dns)
                      << " are used.\n";
        return {std::move(read.credentials), std::move(read.missing)};
    }
    zenthora_admin::state().admin_user = credentials.admin_user;
    zenthora_admin::state().admin_password = credentials.admin_password;
    url_requests::state().server_dns = credentials.server_dns;
    url_requests::state().api_token = credentials.api_token;
    url_requests::gui_input();
    return {credentials, ""};
}

// The token check. A server that could not be asked, or that failed, is not a refused token: the user has
// something else to fix, so the message says what, and so does the record.
bool token_accepted(RunState& run, const std::string& server_dns)
{
    const url_requests::TokenCheckResult result = url_requests::check_token(url_requests::endpoints::token_check);
    if (result.outcome == url_requests::TokenCheck::accepted)
        return true;
    const TokenCheckReport report = token_check_report(result, server_dns);
    for (const std::string& line : report.lines)
        log_text(run.log_view, line);
    run.record.end_token_check_failed(report.failure, result.status, report.reason);
    return false;
}

// The staged packs with their sizes and hashes, read once for the whole run.
const StagedPacks& staged_packs(RunState& run)
{
    if (!run.staged)
        run.staged = read_staged_packs(workspace().downloads);
    return *run.staged;
}

// The record's size and hash of a staged pack, from the run's one reading of the packs. A pack that
// came after it (nothing should: the folder is the run's) is read now.
StagedPack recorded_pack(RunState& run, const fs::path& pack)
{
    if (const StagedPack* read = find_staged_pack(staged_packs(run), file_name_utf8(pack)))
        return *read;
    std::error_code unknown_size;
    return {file_name_utf8(pack), fs::file_size(pack, unknown_size), file_sha256(pack), ""};
}

// Extraction of the staged packs. A pack that cannot be extracted is kept for the preflight's
// report and gets no collection; the run will not go past the preflight then. A plan keeps the dashboards of the
// last run: it writes none of its own.
void extract_packs(RunState& run, bool plan)
{
    run.progress.step("Extracting the packs");
    log_text(run.log_view, "\nExtracting zip files");
    empty_folder(workspace().extracted);
    if (!plan)
        empty_folder(workspace().dashboards);

    const std::vector<fs::path> staged = list_matching(workspace().downloads, pack_pattern);
    std::vector<std::string> pack_names;
    for (const auto& pack : staged)
        pack_names.push_back(file_name_utf8(pack));
    std::vector<std::string> staged_paths;
    for (const auto& pack : staged)
        staged_paths.push_back(path_to_utf8(pack));
    trace(list_text(staged_paths));
    log_text(run.log_view, "Collection packs downloaded:");
    for (const auto& name : pack_names)
        log_text(run.log_view, "    " + name);

    for (std::size_t index = 0; index < staged.size(); ++index) {
        const int id = static_cast<int>(index) + 1;
        // Nothing reads it: a FIFO would block the run, a link to a device feed it without end.
        if (const std::optional<std::string> kind = not_a_regular_file(staged[index])) {
            run.record.add_pack(pack_names[index], 0, "");
            run.archive_problems.push_back({pack_names[index], {"", *kind + ", not a pack file"}});
            continue;
        }
        const StagedPack read = recorded_pack(run, staged[index]);
        run.record.add_pack(pack_names[index], read.size, read.sha256);
        try {
            const std::string first_member = unzip_file(staged[index]);
            const std::string collection = collection_folder_name(first_member);
            if (collection.empty())
                throw ArchiveError(pack_names[index],
                                   "has no collection folder: its first member \"" + first_member + "\" names none");
            run.records.push_back(CollectionRecord{id, {}, {}});
            run.packs.push_back(pack_names[index]);
            run.collections.push_back(collection);
            run.record.add_collection(collection, pack_names[index]);
        } catch (const ArchiveError& error) {
            for (const auto& problem : error.problems())
                run.archive_problems.push_back({pack_names[index], {"", problem}});
        }
    }

    trace(list_text(run.collections));
    log_text(run.log_view, "Extracted files:");
    for (const auto& collection : run.collections)
        log_text(run.log_view, "    " + collection);
}

void report_preflight_problems(const RunState& run, const std::vector<PackProblem>& problems)
{
    for (const auto& line : preflight_report(problems))
        log_text(run.log_view, line);
}

bool payload_list_usable(const std::optional<Json>& list)
{
    return list && list->is_object() && list->contains("results") && (*list)["results"].is_array();
}

// A list that names a next page holds only part of the server's payloads: a name taken on a later
// page would look free, and a group that exists there would be taken for a new one.
bool payload_list_paged(const std::optional<Json>& list)
{
    return list && list->is_object() && list->contains("next") && !(*list)["next"].is_null();
}

// A list that did not come, or came in a form the passes cannot read: the words that name it.
std::string_view list_name(ServerList list)
{
    return list == ServerList::payloads ? "payload list" : "custom-field list";
}

// The server's payload and custom-field lists. A list that did not come is a failure only for a
// collection that needs it; an absent custom-field list otherwise counts as empty and is never
// saved.
void fetch_server_lists(RunState& run)
{
    using namespace url_requests::endpoints;
    trace("Get current Fileset names");
    const url_requests::Fetched payloads = url_requests::url_fetch(list_payloads);
    run.payload_list = payloads.body;
    const bool payloads_paged = payload_list_paged(run.payload_list);
    trace("Getting Custom Fields");
    const url_requests::Fetched custom_field_answer = url_requests::url_fetch(list_custom_fields);
    const std::optional<Json>& custom_fields = custom_field_answer.body;
    const bool custom_fields_usable = custom_fields && custom_fields->is_array();
    run.custom_field_list = custom_fields_usable ? *custom_fields : Json::array();
    if (run.resumed) {
        run.resumed->set_server_lists(run.payload_list.value_or(Json()), run.custom_field_list);
        if (run.payload_list)
            run.payload_list = payload_list_before(*run.resumed, *run.payload_list);
    }

    struct Fetch {
        ServerList list;
        bool usable;
        const url_requests::Fetched& answer;
    };
    const Fetch lists[] = {{ServerList::payloads, payload_list_usable(run.payload_list), payloads},
                           {ServerList::custom_fields, custom_fields_usable, custom_field_answer}};
    for (std::size_t index = 0; index < run.collections.size(); ++index)
        for (const auto& [list, usable, answer] : lists)
            for (const MemberKind& kind : member_kinds())
                if (!usable && kind.needs == list && !run.collection_files(index).matching(kind.marker).empty())
                    throw RunError::in_collection(run.collections[index],
                                                  "the server did not return its " + std::string(list_name(list)) +
                                                      ", which the " + std::string(kind.marked) + " need" +
                                                      (answer.failure.empty() ? "" : " (" + answer.failure + ")"),
                                                  answer.status);
    for (std::size_t index = 0; index < run.collections.size(); ++index)
        for (const MemberKind& kind : member_kinds())
            if (payloads_paged && kind.needs == ServerList::payloads &&
                !run.collection_files(index).matching(kind.marker).empty())
                throw RunError::in_collection(run.collections[index],
                                              "the server's payload list is incomplete (its answer names a further "
                                              "page), and the " + std::string(kind.marked) +
                                                  " need the whole list to tell which names are taken");
}

// Where the run is, for the line that reports a failure.
struct Progress {
    std::string_view step = "the extraction of the packs";
};

std::string sentence(std::string text)
{
    return without_full_stop(std::move(text)) + ".";
}

void report_stop(RunState& run, const Progress& progress, const std::string& what, bool names_collection,
                 std::optional<long> status)
{
    const bool in_collection = run.collection_in_progress && *run.collection_in_progress < run.collections.size();
    const std::string collection = in_collection ? run.collections[*run.collection_in_progress] : "";
    std::string line = "\n";
    if (!names_collection && in_collection)
        line += collection_prefix(collection);
    line += sentence(what) + "  The run stopped during " + std::string(progress.step) + "; ";
    if (run.record.created_any())
        line += "objects created on the server before this point remain there.";
    else if (run.record.last_write_unsettled())
        line += "nothing was created on the server before this point, but the request that failed may have "
                "been carried out.";
    else
        line += "nothing was created on the server.";
    log_text(run.log_view, line);
    run.record.end_stopped(std::string(progress.step), collection, sentence(what), status);
}

// A plan: the passes' objects under the names they would get, shown and recorded; the first
// pass, which sends nothing, chooses the custom-field names exactly as in a run.
void show_plan(RunState& run, Progress& progress)
{
    progress.step = "the plan";
    plan_passes(run);
    run.collection_in_progress.reset();
    empty_folder(workspace().extracted);
    run.record.end_planned();
    for (const std::string& line : plan_lines(run.record))
        log_text(run.log_view, line);
}

// The packs are those of the stopped run, so their collections must be too; a host with other
// path rules could still name them otherwise.
void check_resumed_collections(const RunState& run)
{
    for (std::size_t index = 0; index < run.collections.size(); ++index)
        if (run.resumed->collection_name(index) != run.collections[index])
            throw ResumeRefused("The collection " + run.collections[index] + " is not in the run of " +
                                run.resumed->started() + " at the same place; upload without resuming.");
}

// Everything after the credential checks: extraction, preflight, the server's lists, the passes
// and the model update.
void upload(RunState& run, const std::string& server_dns, Progress& progress, bool plan)
{
    extract_packs(run, plan);
    if (run.resumed)
        check_resumed_collections(run);

    progress.step = "the check of the packs";
    run.progress.step("Checking the packs");
    if (const std::vector<PackProblem> problems = preflight(run); !problems.empty()) {
        // Nothing of it will be used, and a hostile pack may have filled it up to its limits.
        empty_folder(workspace().extracted);
        report_preflight_problems(run, problems);
        run.record.end_preflight_problems(problems);
        return;
    }

    progress.step = "the fetch of the server's payload and custom-field lists";
    run.progress.step("Reading the server's lists");
    fetch_server_lists(run);
    if (plan) {
        show_plan(run, progress);
        return;
    }

    for (const MemberKind& kind : member_kinds()) {
        progress.step = kind.step;
        run.progress.step(kind.shown);
        run.record.journal_step(std::string(progress.step));
        run.collection_in_progress.reset();
        if (!kind.trace_line.empty())
            trace(kind.trace_line);
        kind.run(run);
    }
    run.collection_in_progress.reset();

    progress.step = "the start of the model update";
    run.progress.step("Updating the model");
    run.record.journal_step(std::string(progress.step));
    log_text(run.log_view, "\nUpdating Model");
    trace("Done");
    run.record.model_update_started();
    zenthora_admin::update_model(server_dns);
    empty_folder(workspace().extracted);
    log_text(run.log_view, "\nCOMPLETED.  Enjoy your new material once the Update Model has finished");
    run.record.end_completed();
}

void refuse_resume(RunState& run, const ResumeRefused& refusal)
{
    log_text(run.log_view, std::string("\n") + refusal.what() + "  Nothing was sent to the server.");
    run.record.end_resume_refused(refusal.what());
}

// The stopped run's record, read and checked against the staged packs before anything is asked
// or sent. False: the resume is refused, and said so.
bool take_over(RunState& run, const fs::path& record_file)
{
    try {
        run.resumed = ResumedRun::read(record_file);
        run.resumed->check_packs(staged_packs(run));
    } catch (const ResumeRefused& refusal) {
        run.resumed.reset();
        refuse_resume(run, refusal);
        return false;
    }
    run.record.set_resumed_from(path_to_utf8(record_file), run.resumed->started());
    log_text(run.log_view, "\nResuming the run of " + run.resumed->started() + " (" + path_to_utf8(record_file) +
                               "): what it created is not created again.");
    if (const std::optional<std::string> object = cut_write_object(*run.resumed)) {
        log_text(run.log_view, cut_write_line(*run.resumed, *object));
        run.may_exist_twice.push_back(*object + " (the run of " + run.resumed->started() + ")");
    }
    return true;
}

// A run over the packs the newest run completed, or stopped part-way, on this server creates
// again every object that run created, under new names: said before anything is sent, and
// refused when asked. False: refused. made_before: what that run created.
bool second_copies_allowed(RunState& run, const std::string& server_dns, const RunOptions& options,
                           const fs::path& own_record, std::vector<CreatedObject>& made_before)
{
    if (run.resumed)
        return true;
    const Workspace& folders = workspace();
    const std::optional<EarlierUpload> earlier =
        earlier_upload_of_staged_packs(folders.logs, server_dns, staged_packs(run), own_record);
    if (!earlier)
        return true;
    made_before = earlier->created;
    log_text(run.log_view, second_copies_warning(*earlier, server_dns));
    if (!options.refuse_second_copies || options.plan)
        return true;
    const std::string reason = second_copies_refusal(*earlier);
    log_text(run.log_view, reason);
    run.record.end_second_copies_refused(path_to_utf8(earlier->record), reason);
    return false;
}

// own_record: the run's record in cache/logs (empty: none), whose journal is there already.
std::optional<std::string> perform(RunState& run, const RunOptions& options, const fs::path& own_record)
{
    const bool plan = options.plan;
    LogSink* log_view = run.log_view;
    const auto [admin_installed, admin_path] = zenthora_admin::admin_found();
    trace(std::string("(") + (admin_installed ? "true" : "false") + ", " + admin_path + ")");
    if (!admin_installed) {
        log_text(log_view, "\nZenthora Central Admin App not found in default path: " + admin_path);
        log_text(log_view, "Either instal or use a pre-existing computer with the software already installed");
        log_text(log_view, std::string(admin_download_page));
        run.record.end_admin_tool_missing(admin_path);
        return std::nullopt;
    }

    const TakenCredentials taken = take_credentials(options);
    // Empty answers would reach the Admin tool and read as a refused account.
    if (!taken.missing.empty()) {
        const std::string problem = "Standard input ended before " + taken.missing +
                                    " was given; give the server address, the API token, the Zenthora Admin user "
                                    "name and its password, one a line.";
        log_text(log_view, "\n" + problem);
        run.record.end_credentials_refused(problem);
        return "Error";
    }
    const RunCredentials& credentials = taken.credentials;
    // Before the address is shown or anything is sent or started.
    if (const auto problem = credential_problem(credentials)) {
        log_text(log_view, "\n" + *problem);
        run.record.end_credentials_refused(*problem);
        return "Error";
    }
    const std::string& server_dns = credentials.server_dns;
    run.record.set_server(server_dns);
    if (run.resumed) {
        try {
            run.resumed->check_server(server_dns);
        } catch (const ResumeRefused& refusal) {
            refuse_resume(run, refusal);
            return "Error";
        }
    }
    log_text(log_view, "\nServer Name: " + server_dns);
    std::vector<CreatedObject> made_before;
    if (!second_copies_allowed(run, server_dns, options, own_record, made_before))
        return "Error";
    // Before the Admin tool is given the password and the server the token.
    if (!server_trusted(log_view, run.record, server_dns, options.trust, url_requests::user_pinned_keys()))
        return "Error";
    run.progress.step("Checking the administrator account");
    if (const auto account = zenthora_admin::check_account(server_dns);
        account.outcome != zenthora_admin::AccountCheck::Outcome::accepted) {
        const AccountCheckReport report =
            account_check_report(account, server_dns, admin_path, url_requests::connection_problem);
        for (const std::string& line : report.lines)
            log_text(log_view, line);
        run.record.end_account_check_failed(report.end, report.reason);
        return "Error";
    }
    run.progress.step("Checking the API token");
    if (!token_accepted(run, server_dns))
        return "Error";
    if (options.credentials_accepted)
        options.credentials_accepted();

    Progress progress;
    try {
        upload(run, server_dns, progress, plan);
    } catch (const ResumeRefused& refusal) {
        refuse_resume(run, refusal);
    } catch (const RunError& error) {
        report_stop(run, progress, error.what(), true, error.status());
    } catch (const url_requests::RequestError& error) {
        report_stop(run, progress, error.what(), false, error.answer_status());
    } catch (const std::exception& error) {
        // AdminError, FileError and whatever else a step let through.
        report_stop(run, progress, error.what(), false, std::nullopt);
    }
    for (std::string& object : created_again(made_before, run.record))
        run.may_exist_twice.push_back(std::move(object));
    // Said once more at the end, completed or not: these are what the user must look after.
    if (!run.may_exist_twice.empty())
        log_text(run.log_view, may_exist_twice_summary(run.may_exist_twice));
    return std::nullopt;
}

// The run's files in cache/logs, claimed at its start, so that the journal follows the run from
// there; a problem with them is said at the end, with the run's result.
struct KeptFiles {
    std::optional<RunFiles> files;
    std::unique_ptr<RunJournal> journal;
    std::string problem;
};

KeptFiles claim_run_files(RunState& run, RecordingSink& recording, const RunOptions& options, const QDateTime& started)
{
    KeptFiles kept;
    if (!options.keep_run_files)
        return kept;
    try {
        kept.files = reserve_run_files(workspace().logs, file_stamp(started));
        recording.record_to(kept.files->log);
        run.record.set_log_file(path_to_utf8(kept.files->log));
        kept.journal = std::make_unique<RunJournal>(journal_file(kept.files->report));
        run.record.set_journal([journal = kept.journal.get()](const Json& change) { journal->append(change); });
    } catch (const FileError& error) {
        kept.files.reset();
        kept.problem = error.what();
    } catch (const JournalError&) {
        // Its first line did not go in: the record keeps the failure, and the run stops before
        // its first write, saying why.
    }
    return kept;
}

// The run's record in cache/logs, and where the caller asked for it; a record that cannot be
// written is said in the log, and the run's result stands. The journal goes once the record is
// kept whole. Returns the file the summary names: the record in cache/logs, else the caller's,
// empty when neither was written.
std::string keep_record(RunState& run, const RunOptions& options, const KeptFiles& kept)
{
    run.record.set_journal({});
    std::string record_file;
    if (options.keep_run_files && kept.files) {
        // Tried even when the log cannot be kept: a full disk may still take the record, and
        // without it a resume has only the journal.
        try {
            write_file_whole(kept.files->report, [&run](std::ostream& out) { run.record.write_text(out); });
            if (kept.journal)
                kept.journal->remove();
            record_file = path_to_utf8(kept.files->report);
        } catch (const FileError& error) {
            log_text(run.log_view, "\nThe record of this run could not be kept: " + sentence(error.what()) +
                                       (kept.journal ? " Its journal " + path_to_utf8(kept.journal->file()) +
                                                           " is left for a resume."
                                                     : std::string()));
        }
    }
    if (options.report_file) {
        try {
            write_file_whole(*options.report_file, [&run](std::ostream& out) { run.record.write_text(out); });
            if (record_file.empty())
                record_file = path_to_utf8(*options.report_file);
        } catch (const FileError& error) {
            log_text(run.log_view, std::string("The run record could not be written: ") + error.what());
        }
    }
    return record_file;
}

// The run's log in cache/logs, named in the last line when asked. Older runs' files are pruned
// only once this run's log and record are both kept.
void keep_log(RunState& run, RecordingSink& recording, const RunOptions& options, const KeptFiles& kept,
              bool record_kept)
{
    if (!options.keep_run_files)
        return;
    if (!kept.files) {
        // Their names could not be claimed: neither file is in cache/logs.
        log_text(run.log_view, "\nThe log and the record of this run could not be kept: " + kept.problem);
        return;
    }
    if (options.name_log_file)
        log_text(run.log_view, "\nLog of this run: " + path_to_utf8(kept.files->log));
    const std::string log_problem = recording.close();
    if (!log_problem.empty())
        log_text(run.log_view, "\nThe log of this run could not be kept: " + log_problem);
    else if (record_kept)
        prune_run_files(workspace().logs, kept.files->report.stem());
}

} // namespace

RunOutcome run(LogSink* log_view, const RunOptions& options)
{
    const QDateTime started = QDateTime::currentDateTime();
    RecordingSink recording(log_view);
    RunState state;
    state.log_view = &recording;
    state.progress = ProgressReport(options.progress);
    state.record = RunRecord(options.plan ? "plan" : "run");
    state.record.set_start(zenthora_admin::state().os_type, record_time(started));
    state.staged = options.staged_packs;
    KeptFiles kept = claim_run_files(state, recording, options, started);
    // A window closed in the middle of the run says so at the end of the log file.
    const ActiveRunLog active_log(recording);
    const WaitingLines waiting_lines(&recording);

    RunOutcome outcome;
    // Whatever ends the run, its files are kept before the caller hears of it.
    std::exception_ptr escaped;
    try {
        if (options.resume_from && !take_over(state, *options.resume_from))
            outcome.result = "Error";
        else
            outcome.result = perform(state, options, kept.files ? kept.files->report : fs::path());
    } catch (const JournalError& error) {
        // Met before the passes, by a change that stands for no write: nothing was sent.
        log_text(state.log_view, "\n" + sentence(error.what()) + "  The run stopped before it sent anything.");
        state.record.end_stopped("the credential checks", "", sentence(error.what()));
    } catch (const std::exception& error) {
        state.record.end_stopped("the credential checks", "", sentence(error.what()));
        escaped = std::current_exception();
    } catch (...) {
        state.record.end_stopped("the credential checks", "", "an unexpected error.");
        escaped = std::current_exception();
    }
    // The record is written before the summary, which names it only when it is there.
    state.record.set_ended(record_time(QDateTime::currentDateTime()));
    const std::string record_file = keep_record(state, options, kept);
    // A run that reached the passes ends with what it created; one refused before them has said
    // that nothing was sent.
    const std::string end = state.record.end_result();
    if (!options.plan && (end == run_end::completed || end == run_end::stopped))
        for (const std::string& line : run_summary_lines(state.record, state.may_exist_twice, record_file))
            log_text(state.log_view, line);
    const bool record_kept = kept.files && record_file == path_to_utf8(kept.files->report);
    keep_log(state, recording, options, kept, record_kept);
    if (!options.plan)
        state.progress.ended(end_summary(state.record, kept.files ? kept.files->log : fs::path()));
    // The window may stay open long after the run; its last traces are not left waiting.
    flush_traces();
    if (escaped)
        std::rethrow_exception(escaped);
    outcome.record = std::move(state.record);
    if (kept.files)
        outcome.log_file = kept.files->log;
    return outcome;
}

std::optional<std::string> run_upload(LogSink* log_view)
{
    return run(log_view, {}).result;
}

} // namespace engine
