/*
 * Turns an Admin account check that did not pass into what the log and the run record say of it.
 * The outcome is looked at first: a tool that did not start or was ended abnormally is reported
 * without trying the connection. For a tool that ended with a status, the connection is tried
 * next, and only when no problem comes back is the account reported as refused. Each path fills
 * the result, the reason and the log lines together, and takes along the tool's last output.
 */
#include "engine/run/account_check_report.h"

#include "common/visible_text.h"
#include "engine/record/run_record.h"
#include "modules/url_requests.h"

namespace engine {

namespace {

using Outcome = zenthora_admin::AccountCheck::Outcome;

constexpr std::string_view refused_message = "Incorrect credentials supplied.  Please correct and re-trigger upload";
constexpr std::string_view refused_reason = "the Zenthora Admin account was refused";

// Adds nothing when the tool printed nothing, so that no heading stands without lines under it.
void add_last_lines(std::vector<std::string>& lines, const zenthora_admin::AccountCheck& check)
{
    if (check.last_lines.empty())
        return;
    lines.emplace_back(check.last_lines.size() == 1 ? "The last line it printed:" : "The last lines it printed:");
    for (const std::string& line : check.last_lines)
        lines.push_back("    " + visible_text(line));
}

std::string status_words(const zenthora_admin::AccountCheck& check)
{
    return "status " + std::to_string(check.exit_code);
}

// The tool itself failed (what_happened: "could not be started (...)"): the account was never
// asked about, so nothing here may read as refusing it.
AccountCheckReport admin_tool_failed(const zenthora_admin::AccountCheck& check, const std::string& admin_path,
                                     const std::string& what_happened)
{
    AccountCheckReport report;
    report.end = run_end::admin_tool_failed;
    // Starts without an article because the reason continues it after "the" and the log line after
    // "The".
    const std::string tool = "Zenthora Admin tool at " + admin_path + " " + what_happened;
    report.reason = "the " + tool + ", so the account was not checked";
    report.lines.push_back("The " + tool + ", so the Zenthora Administrator account was not checked.");
    add_last_lines(report.lines, check);
    return report;
}

} // namespace

AccountCheckReport account_check_report(const zenthora_admin::AccountCheck& check, const std::string& server_dns,
                                        const std::string& admin_path, const ConnectionProblem& connection_problem)
{
    AccountCheckReport report;
    // An accepted check must not come here: it leaves the switch like a failed one and would be
    // worded as an unreachable server or a refused account.
    switch (check.outcome) {
    case Outcome::not_started:
        return admin_tool_failed(check, admin_path, "could not be started (" + check.problem + ")");
    case Outcome::ended_abnormally:
        return admin_tool_failed(check, admin_path, "was ended by " + check.problem + " while checking the account");
    case Outcome::accepted:
    case Outcome::failed:
        break;
    }
    // Calling an empty std::function would throw, so a missing connection_problem counts as no
    // problem found and the report goes on to the refusal.
    if (const std::optional<std::string> problem = connection_problem ? connection_problem() : std::nullopt) {
        report.end = run_end::server_unreachable;
        const std::string unreachable = "server " + server_dns + " cannot be reached from this computer on port " +
                                        std::string(url_requests::server_port_web) + " (" + *problem + ")";
        report.reason = "the " + unreachable + ", so the account was not checked";
        report.lines.push_back("The " + unreachable +
                               ", so the Zenthora Admin tool could not check the Zenthora Administrator account; "
                               "it ended with " + status_words(check) + ".");
        add_last_lines(report.lines, check);
        return report;
    }
    report.end = run_end::credentials_refused;
    report.reason = std::string(refused_reason);
    report.lines.push_back("The Zenthora Admin tool ended with " + status_words(check) +
                           ": the server did not accept the Zenthora Administrator account.");
    add_last_lines(report.lines, check);
    // Stands after the tool's output, so the request to correct the account is the last line of
    // the report.
    report.lines.emplace_back(refused_message);
    return report;
}

} // namespace engine
