/*
 * Turns the "end" member of a run's record into the words that close the run: a title, what
 * happened and what to do next. Control starts in run_ending, which has ending_of choose a branch
 * by the member's "result" and then passes the two finished sentences through visible_text.
 * Branches with several causes have a helper of their own, which reads further members such as
 * "failure", "reason" or "step". EndAdvice changes the advice alone, never the account of what
 * happened. Nothing is kept between calls, so the functions can be called in any order.
 */
#include "engine/record/run_ending.h"

#include "common/json_members.h"
#include "common/visible_text.h"
#include "engine/base/run_error.h"
#include "engine/base/text_forms.h"
#include "engine/record/run_record.h"

#include <string_view>
#include <utility>

namespace engine {

namespace {

// Raises a first letter from a to z and leaves everything else alone. A text that begins with a
// digit, a capital or a byte of a multi-byte UTF-8 character comes back unchanged, and so does an
// empty one.
std::string capitalised(std::string text)
{
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    return text;
}

// Gives a clause without capital or full stop, because the callers set it after "then " and add
// the full stop themselves.
std::string again(EndAdvice advice)
{
    return advice == EndAdvice::window ? "press Upload again" : "run main_app again";
}

// The causes are told apart by the exact words of "failure" and "reason", so these literals must
// stay equal to what the record is written with. Words that match neither test reach the last
// return, which quotes the reason instead of losing it.
RunEnding credentials_refused(const Json& end, EndAdvice advice)
{
    const std::string failure = text_member(end, "failure");
    const std::string reason = text_member(end, "reason");
    if (failure == "token refused")
        return {"Upload refused", "The server refused the API token, so nothing was uploaded.",
                "Check the API token (and that it belongs to this server), then " + again(advice) + "."};
    // The account sentence needs an empty "failure" as well as the matching reason; a reason that
    // comes with some other failure is quoted by the general return below.
    if (failure.empty() && reason == "the Zenthora Admin account was refused")
        return {"Upload refused", "The server refused the Zenthora Administrator name or password, so nothing was uploaded.",
                "Check the administrator name and password, then " + again(advice) + "."};
    return {"Upload refused", capitalised(without_full_stop(reason)) + ". Nothing was uploaded.",
            "Correct the server details, then " + again(advice) + "."};
}

// What fixes a check that got no answer about the token: the proxy setting, the server's name,
// or the way to the server.
RunEnding token_not_checked(const Json& end, EndAdvice advice)
{
    const std::string failure = text_member(end, "failure");
    const std::string said = capitalised(without_full_stop(text_member(end, "reason"))) + ". Nothing was uploaded.";
    // Certificate failures return early because their advice can't end in again(): the next run
    // has to accept the certificate too, by trusting it in the window or by an extra option on the
    // console.
    if (failure == "certificate not trusted" || failure == "certificate key changed")
        return {"Upload refused", said,
                "Compare the certificate's SHA-256 in the log with the one the server's administrator gives; if they "
                "are the same, " +
                    std::string(advice == EndAdvice::window ? "press Upload again and trust it"
                                                            : "run main_app again with --trust-certificate and that SHA-256") +
                    "."};
    // The prefix "proxy " takes in the failures that a proxy setting can cure. The bare "proxy
    // failure" is excepted, fails the redirect test too and so gets the last advice, to check that
    // the server can be reached.
    const std::string next = failure.starts_with("proxy ") && failure != "proxy failure"
                                 ? "Check the proxy set in this computer's environment (HTTPS_PROXY, ALL_PROXY, "
                                   "NO_PROXY) or, when none is set there, in its proxy settings, then "
                             : failure == "redirected elsewhere" ? "Type the Zenthora server's own name, then "
                                                                 : "Check that the server can be reached from this computer, then ";
    return {"Upload refused", said, next + again(advice) + "."};
}

RunEnding preflight_problems(const Json& end, EndAdvice advice)
{
    const auto problems = end.find("problems");
    // A "problems" member that is missing or isn't a list counts as 0. One entry reads "one
    // problem", three read "3 problems", and none reads "0 problems".
    const std::size_t count = problems != end.end() && problems->is_array() ? problems->size() : 0;
    const std::string found = count == 1 ? "one problem" : std::to_string(count) + " problems";
    return {"Problems in the packs",
            "The check of the packs found " + found + ", listed in the log; nothing was sent to the server.",
            std::string("Correct the packs named there (or ") +
                (advice == EndAdvice::window ? "untick them" : "take them out of downloads") + "), then " +
                again(advice) + "."};
}

// The reason without the "Collection X: " its step's message may begin with, since the sentence
// names the collection already.
std::string reason_after(const std::string& collection, std::string reason)
{
    // For the collection Ops, "Collection Ops: the pack is gone." becomes "The pack is gone". The
    // rest is capitalised because it stood in mid-sentence; a reason without the prefix keeps its
    // first letter as it was.
    const std::string named = collection_prefix(collection);
    if (!collection.empty() && reason.starts_with(named))
        reason = capitalised(reason.substr(named.size()));
    return without_full_stop(std::move(reason));
}

RunEnding stopped(const Json& end, EndAdvice advice)
{
    const std::string step = text_member(end, "step");
    const std::string collection = text_member(end, "collection");
    // Each part brings its own leading space, so either can be left out without a gap. Step
    // "upload" and collection "Ops" give " during upload (collection Ops)"; with both empty the
    // sentence reads "The run stopped: " and the reason.
    const std::string where = (step.empty() ? std::string() : " during " + step) +
                              (collection.empty() ? std::string() : " (collection " + collection + ")");
    // The repeated answer is tested before the advice type, since both other texts recommend a
    // resume, which would only stop again at the same request.
    const std::string next =
        resume_meets_the_same_answer(end)
            ? std::string("A resume would meet the same answer: what the request refers to is not on the server "
                          "(it may have been deleted there). Check the server, then ") +
                  (advice == EndAdvice::window ? "press Upload again and choose Upload All"
                                               : "run main_app again without --resume") +
                  ", which creates again what this run created."
        : advice == EndAdvice::window ? "Put right what the log names if you can, then press Upload again and choose "
                                        "Resume: what this run created is not created again."
                                      : "Put right what the log names if you can, then run main_app --resume last: what "
                                        "this run created is not created again.";
    return {"Upload stopped", "The run stopped" + where + ": " + reason_after(collection, text_member(end, "reason")) + ".",
            next};
}

// Expects nothing of its argument: a value that isn't an object gives no ending, and this test
// comes first because the helpers search the members. A result without a branch here falls through
// to the end and also gives none, so a new kind of ending stays without words until it is added.
std::optional<RunEnding> ending_of(const Json& end, EndAdvice advice)
{
    if (!end.is_object())
        return std::nullopt;
    const std::string result = text_member(end, "result");
    if (result == run_end::admin_tool_missing)
        return RunEnding{"Upload not started",
                         "Zenthora Admin was not found at " + text_member(end, "admin_path") +
                             ", so nothing was uploaded.",
                         "Install it (or use a computer where it is installed), then " + again(advice) + "."};
    if (result == run_end::credentials_refused)
        return credentials_refused(end, advice);
    if (result == run_end::server_unreachable)
        return RunEnding{"Upload not started",
                         capitalised(without_full_stop(text_member(end, "reason"))) + ". Nothing was uploaded.",
                         "Check the server's address and that this computer can reach it (network, VPN, "
                         "firewall), then " + again(advice) + "."};
    if (result == run_end::admin_tool_failed)
        return RunEnding{"Upload not started",
                         capitalised(without_full_stop(text_member(end, "reason"))) + ". Nothing was uploaded.",
                         "Check that Zenthora Admin works on this computer (start it once on its own, or install "
                         "it again), then " + again(advice) + "."};
    if (result == run_end::token_not_checked)
        return token_not_checked(end, advice);
    if (result == run_end::preflight_problems)
        return preflight_problems(end, advice);
    if (result == run_end::stopped)
        return stopped(end, advice);
    // again() would send the user back to the same resume, so this advice names a start without
    // one. The reason opens the sentence with its first letter as recorded.
    if (result == run_end::resume_refused)
        return RunEnding{"Resume refused", without_full_stop(text_member(end, "reason")) + ". Nothing was sent to the server.",
                         advice == EndAdvice::window
                             ? "Press Upload again and choose Upload All to upload without resuming."
                             : "Run main_app again without --resume to upload without resuming."};
    return std::nullopt;
}

} // namespace

std::optional<RunEnding> run_ending(const Json& end, EndAdvice advice)
{
    std::optional<RunEnding> ending = ending_of(end, advice);
    // The reasons come from a record, and name what the server and the packs named.
    if (ending) {
        // Cleaning the composed sentences here, once, covers every branch, including the paths and
        // names put into them. The title needs none of it, as each one is a fixed text.
        ending->what_happened = visible_text(ending->what_happened);
        ending->what_next = visible_text(ending->what_next);
    }
    return ending;
}

std::string run_ending_line(const RunEnding& ending)
{
    return ending.what_happened + "  " + ending.what_next;
}

// The leading line break sets the message apart from output that may have stopped in mid-line.
// With the cause "disk full." it reads "unexpected error: disk full." and goes on; an empty cause
// drops the colon as well.
std::string unexpected_end_line(const std::string& what)
{
    const std::string cause = without_full_stop(what);
    return "\nThe upload stopped because of an unexpected error" + (cause.empty() ? "" : ": " + cause) +
           ".  Anything created on the server before this point remains there.";
}

bool resume_meets_the_same_answer(const Json& end)
{
    // Tests for an object itself because it is also called from outside, and value() below throws
    // on anything else.
    if (!end.is_object() || text_member(end, "result") != run_end::stopped)
        return false;
    // A missing status becomes null and fails the integer test, as does one stored as text, such
    // as "404". Only the numbers 404 and 410 count.
    const Json status = end.value("status", Json());
    return status.is_number_integer() && (status == 404 || status == 410);
}

} // namespace engine
