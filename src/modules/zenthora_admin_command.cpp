// The Admin tool's command line: account check, fileset import and model update. The tool is
// always started with an argument list, so a password or name reaches it exactly as typed
// whatever it holds; the command line itself is never printed because it carries the password.
#include "modules/zenthora_admin.h"

#include "common/input_limits.h"
#include "common/path_text.h"
#include "common/replace_all.h"
#include "common/trace.h"
#include "common/visible_text.h"
#include "modules/zenthora_admin_output.h"

#include <algorithm>
#include <array>

namespace zenthora_admin {

namespace {

std::vector<std::string> with_account(std::vector<std::string> argv, const std::string& server_dns)
{
    const State& s = state();
    argv.insert(argv.end(), {"-H", server_dns, "-u", s.admin_user, "-p", s.admin_password});
    return argv;
}

std::vector<std::string> words_of(std::string_view text)
{
    static constexpr std::string_view blanks = " \t\n\v\f\r\x1c\x1d\x1e\x1f";
    std::vector<std::string> words;
    size_t at = text.find_first_not_of(blanks);
    while (at != std::string_view::npos) {
        const size_t end = text.find_first_of(blanks, at);
        words.emplace_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        at = end == std::string_view::npos ? end : text.find_first_not_of(blanks, end);
    }
    return words;
}

std::string fileset_name(const std::filesystem::path& fileset)
{
    return file_name_utf8(fileset);
}

// A tool that takes long is said in words, so that a run that seems to hang is seen to wait.
// doing: what the tool was started for ("to import \"X.fileset\"").
WhileWaiting telling_while_waiting(const std::string& doing)
{
    const State& s = state();
    WhileWaiting while_waiting{s.waiting_interval, {}};
    if (s.still_waiting)
        while_waiting.tell = [tell = s.still_waiting, doing](std::chrono::milliseconds waited) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
            tell("Still waiting for the Zenthora Admin tool " + doing + ": " + std::to_string(seconds) + " s");
        };
    return while_waiting;
}

} // namespace

AccountCheck check_account(const std::string& server_dns)
{
    const State& s = state();
    ProcessResult result = s.run_and_wait(with_account({s.zt_admin_path}, server_dns), AdminOutput::output_and_errors,
                                          telling_while_waiting("to check the administrator account"));
    AccountCheck check;
    check.exit_code = result.exit_code;
    // The lines go to the log and its file, which never hold the password, even should the
    // tool print it back.
    for (std::string& line : result.last_lines)
        check.last_lines.push_back(s.admin_password.empty() ? std::move(line)
                                                            : replace_all(line, s.admin_password, "********"));
    if (!result.started) {
        check.outcome = AccountCheck::Outcome::not_started;
        check.problem = result.start_problem;
    } else if (!result.abnormal_end.empty() || result.exit_code < 0) {
        check.outcome = AccountCheck::Outcome::ended_abnormally;
        check.problem = result.abnormal_end.empty() ? "an end the system did not report" : result.abnormal_end;
    } else {
        check.outcome = result.exit_code == 0 ? AccountCheck::Outcome::accepted : AccountCheck::Outcome::failed;
    }
    return check;
}

bool zt_admin_auth_check(const std::string& server_dns)
{
    return check_account(server_dns).outcome == AccountCheck::Outcome::accepted;
}

std::optional<std::string> first_detail_line(std::string_view output)
{
    AdminOutputReader reader;
    reader.read(output);
    reader.finish();
    return reader.detail_line();
}

// "... (<word> <identifier> ...) ...": the second word of the first parenthesised text, read
// only up to a nested "(" or the closing ")".
std::optional<std::string> fileset_id_from_detail_line(std::string_view line)
{
    const size_t open = line.find('(');
    if (open == std::string_view::npos)
        return std::nullopt;
    std::string_view inside = line.substr(open + 1);
    inside = inside.substr(0, inside.find('('));
    inside = inside.substr(0, inside.find(')'));
    const std::vector<std::string> words = words_of(inside);
    if (words.size() < 2)
        return std::nullopt;
    return words[1];
}

std::optional<std::string> fileset_id_from_output(std::string_view output)
{
    const std::optional<std::string> line = first_detail_line(output);
    if (!line)
        return std::nullopt;
    return fileset_id_from_detail_line(*line);
}

std::string upload_fileset(const std::string& server_dns, const std::filesystem::path& fileset,
                           const std::string& fileset_group)
{
    const State& s = state();
    std::vector<std::string> argv = with_account({s.zt_admin_path, "Admin"}, server_dns);
    argv.insert(argv.end(), {"--importFileset", path_to_utf8(fileset), "--filesetgroup", fileset_group});
    const ProcessResult result =
        s.run_and_wait(argv, AdminOutput::output, telling_while_waiting("to import \"" + fileset_name(fileset) + "\""));
    if (!result.started)
        throw AdminError("The Zenthora Admin tool at " + s.zt_admin_path +
                         " could not be started to import the fileset " + fileset_name(fileset) + ".");

    const std::optional<std::string>& line = result.detail_line;
    if (!line)
        throw AdminError("The Zenthora Admin tool did not report the identifier of the imported fileset " +
                         fileset_name(fileset) + ": its output has no \"DETAIL:\" line.");
    trace(cut_text(*line));
    const std::optional<std::string> id = fileset_id_from_detail_line(*line);
    if (!id)
        throw AdminError("The Zenthora Admin tool did not report the identifier of the imported fileset " +
                         fileset_name(fileset) + ": its \"DETAIL:\" line has no identifier in parentheses.");
    // The identifier becomes a step of a request path, where "." and ".." would be removed
    // and a "/" would name another object.
    if (id->empty() || *id == "." || *id == ".." || id->find('/') != std::string::npos ||
        id->size() > input_limits::max_fileset_id_bytes)
        throw AdminError("The Zenthora Admin tool reported \"" + shown_text(*id) + "\" as the identifier of the imported fileset " +
                         fileset_name(fileset) + ", which cannot name a fileset on the server.");
    return *id;
}

void update_model(const std::string& server_dns)
{
    const State& s = state();
    // The update goes on after the run; a tool that cannot be started is not reported.
    std::vector<std::string> argv = with_account({s.zt_admin_path, "Admin"}, server_dns);
    argv.emplace_back("--updateModel");
    s.start_detached(argv);
}

} // namespace zenthora_admin
