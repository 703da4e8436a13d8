// The words that close a run that did not complete, built from the record's "end" member: each
// way a run can end gets what happened and what to do next, the window and the console differ
// only in how the next run is started, and a completed run or a plan gets none.
#include "engine/record/run_ending.h"
#include "engine/record/run_record.h"
#include "support/record_end.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using engine::EndAdvice;
using engine::RunEnding;
using engine::run_ending;
using test_support::record_end;

namespace {

// Checks the words run_ending makes of a run's end. Each row of the table holds a call that ends a
// run record and the pieces of text expected from it. The main test passes that call to
// record_end, gives the resulting JSON to run_ending once for the window and once for the console,
// and compares the two answers with the row and with each other. The smaller tests after it cover
// ends that have no words, the singular form and the escaping of control characters.
struct Case {
    // Goes only into the failure trace, so it can be reworded freely.
    const char* name;
    // Called with the record to end. The rows' generic lambdas take their parameter type from this
    // signature.
    std::function<void(engine::RunRecord&)> end;
    // Each part is searched for separately and with case, so "The server" also proves that the
    // first letter of a detail given as "the server" was raised.
    std::vector<std::string> happened; // parts of what_happened
    std::string next;                  // part of what_next, for the window
    // Usually differs from the window's text; the unreachable proxy expects the same opening words
    // in both.
    std::string console_next;          // part of what_next, for the console
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Two rows call end_credentials_refused and expect different advice: there the detail
// text alone decides between checking the administrator's name and password and correcting the
// server details.
const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"admin tool missing", [](auto& r) { r.end_admin_tool_missing("/Applications/Zenthora/Admin.app"); },
         {"/Applications/Zenthora/Admin.app", "nothing was uploaded"}, "Install it", "run main_app again"},
        {"token refused", [](auto& r) { r.end_token_check_failed("token refused", 401, "the API token was refused"); },
         {"refused the API token"}, "Check the API token", "run main_app again"},
        {"account refused", [](auto& r) { r.end_credentials_refused("the Zenthora Admin account was refused"); },
         {"Zenthora Administrator name or password"}, "Check the administrator name and password", "run main_app again"},
        {"server unreachable for the account check",
         [](auto& r) {
             // The first argument picks the advice: this row and the next call the same method,
             // but here the user is told to make the server reachable, there to check the tool.
             r.end_account_check_failed(engine::run_end::server_unreachable,
                                        "the server zt.example.org cannot be reached from this computer on port 443 "
                                        "(Connection refused), so the account was not checked");
         },
         {"The server zt.example.org cannot be reached", "Nothing was uploaded"}, "can reach it", "run main_app again"},
        {"admin tool failed",
         [](auto& r) {
             r.end_account_check_failed(engine::run_end::admin_tool_failed,
                                        "the Zenthora Admin tool at /A was ended by signal 11 (SIGSEGV) while checking "
                                        "the account, so the account was not checked");
         },
         {"The Zenthora Admin tool at /A was ended by signal 11 (SIGSEGV)", "Nothing was uploaded"},
         "Check that Zenthora Admin works", "run main_app again"},
        {"detail refused before sending",
         [](auto& r) { r.end_credentials_refused("The API token holds a line break, which cannot be passed on."); },
         {"The API token holds a line break", "Nothing was uploaded"}, "Correct the server details",
         "run main_app again"},
        {"token not checked",
         [](auto& r) { r.end_token_check_failed("unreachable", 0, "the server zt.example.org could not be reached"); },
         {"The server zt.example.org could not be reached"}, "server can be reached", "run main_app again"},
        {"proxy asks for a login",
         [](auto& r) {
             r.end_token_check_failed("proxy login required", 407,
                                      "the API token was not checked: the proxy p:3128 (named by HTTPS_PROXY) asks for "
                                      "a login (status 407), which this program does not give");
         },
         {"The API token was not checked: the proxy p:3128", "Nothing was uploaded"},
         "Check the proxy set in this computer's environment (HTTPS_PROXY, ALL_PROXY, NO_PROXY) or, when none is set "
         "there, in its proxy settings, then press Upload",
         "in its proxy settings, then run main_app again"},
        {"certificate not trusted",
         [](auto& r) {
             // The status is 0 here, as in the rows where the server or the proxy could not be
             // reached. The console's advice speaks of "that SHA-256", so what_happened has to
             // keep the fingerprint from the detail.
             r.end_token_check_failed("certificate not trusted", 0,
                                      "the certificate of the server (public key SHA-256 AB:CD) is signed by no "
                                      "trusted authority and was not trusted");
         },
         {"The certificate of the server (public key SHA-256 AB:CD) is signed by no trusted authority", "Nothing was uploaded"},
         "if they are the same, press Upload again and trust it",
         "run main_app again with --trust-certificate and that SHA-256"},
        {"proxy unreachable",
         [](auto& r) { r.end_token_check_failed("proxy unreachable", 0, "the proxy p:3128 could not be reached"); },
         {"The proxy p:3128 could not be reached"}, "Check the proxy set", "Check the proxy set"},
        {"redirected elsewhere",
         [](auto& r) {
             r.end_token_check_failed("redirected elsewhere", 301,
                                      "the API token was not checked: the server redirected the check to https://sso/");
         },
         {"redirected the check to https://sso/"}, "Type the Zenthora server's own name, then press Upload again",
         "Type the Zenthora server's own name, then run main_app again"},
        {"problems in the packs",
         [](auto& r) {
             // One problem in each of two packs gives the plural "found 2 problems"; the singular
             // has its own test below.
             r.end_preflight_problems({{"a.zip", {"x.json", "is not JSON"}}, {"b.zip", {"y.plist", "is empty"}}});
         },
         {"found 2 problems", "nothing was sent"}, "Correct the packs", "run main_app again"},
        {"stopped in a collection",
         [](auto& r) { r.end_stopped("the smart-group creation", "Wi-Fi", "The server answered 500."); },
         {"stopped during the smart-group creation (collection Wi-Fi): The server answered 500."},
         "press Upload again and choose Resume", "main_app --resume last"},
        {"stopped, the reason naming the collection again",
         [](auto& r) {
             // The reason opens with the collection already named in the brackets. That opening is
             // dropped and the next letter raised: "Collection Wi-Fi: uploading" becomes
             // "(collection Wi-Fi): Uploading".
             r.end_stopped("the fileset pass", "Wi-Fi", "Collection Wi-Fi: uploading profile \"a\" failed.");
         },
         {"stopped during the fileset pass (collection Wi-Fi): Uploading profile \"a\" failed."},
         "press Upload again and choose Resume", "main_app --resume last"},
        // A resume would send the same request and meet the same answer.
        {"stopped on an object the server does not have",
         [](auto& r) {
             // The last argument is the status the advice depends on. With 404 no resume is
             // offered, while the row below with 500 still gets one, so having a status is not
             // enough to rule a resume out.
             r.end_stopped("the fileset pass", "Wi-Fi", "Reading the imported fileset a1 failed: answered 404.", 404);
         },
         {"stopped during the fileset pass (collection Wi-Fi)"},
         "A resume would meet the same answer: what the request refers to is not on the server (it may have been "
         "deleted there). Check the server, then press Upload again and choose Upload All",
         "then run main_app again without --resume"},
        {"stopped on a server failure with a status", [](auto& r) { r.end_stopped("the query pass", "", "Boom.", 500); },
         {"stopped during the query pass: Boom."}, "press Upload again and choose Resume", "main_app --resume last"},
        {"resume refused", [](auto& r) { r.end_resume_refused("The packs have changed since the run of 12:00."); },
         {"The packs have changed since the run of 12:00", "Nothing was sent"}, "choose Upload All",
         "without --resume"},
    };
    return table;
}

TEST(RunEnding, EveryEndThatIsNotACompletion_SaysWhatHappenedAndWhatToDo)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Both calls below read this same JSON, so a difference between their words can come only
        // from the EndAdvice value.
        const Json end = record_end(c.end);
        const std::optional<RunEnding> window = run_ending(end, EndAdvice::window);
        const std::optional<RunEnding> console = run_ending(end, EndAdvice::console);
        // Fatal, because the optionals are dereferenced below; a failure here also ends the test
        // before the remaining rows.
        ASSERT_TRUE(window.has_value());
        ASSERT_TRUE(console.has_value());
        EXPECT_FALSE(window->title.empty());
        for (const std::string& part : c.happened)
            EXPECT_NE(window->what_happened.find(part), std::string::npos) << window->what_happened;
        EXPECT_NE(window->what_next.find(c.next), std::string::npos) << window->what_next;
        EXPECT_NE(console->what_next.find(c.console_next), std::string::npos) << console->what_next;
        // One story on both: only the way to start again differs.
        EXPECT_EQ(console->what_happened, window->what_happened);
        EXPECT_EQ(console->title, window->title);
        // The search is for the capitalised button name, so the console must say neither "press
        // Upload" nor "choose Upload All".
        EXPECT_EQ(console->what_next.find("Upload"), std::string::npos) << console->what_next;
        // A sentence each, one full stop at its end and no doubled one.
        EXPECT_EQ(window->what_happened.back(), '.');
        EXPECT_EQ(window->what_next.back(), '.');
        // Some reasons in the table end with a full stop and some do not. A stop added without
        // looking would turn "Boom." into "Boom..", which this catches; a new row must therefore
        // not contain an ellipsis.
        EXPECT_EQ(window->what_happened.find(".."), std::string::npos) << window->what_happened;
        // The one-line form is the two sentences joined by two spaces.
        EXPECT_EQ(engine::run_ending_line(*window), window->what_happened + "  " + window->what_next);
        // Resuming is offered only where a resume can help.
        const bool resume_meets_the_same = end.value("status", Json()) == 404;
        // Compares both ways: the offer must be absent exactly when the run did not stop or met a
        // 404. Stopped with 500 gives false on both sides, stopped with 404 true on both.
        // Searching for "--resume last" rather than "--resume" lets the advice "without --resume"
        // count as no offer.
        EXPECT_EQ(console->what_next.find("--resume last") == std::string::npos,
                  resume_meets_the_same || end.value("result", "") != "stopped")
            << console->what_next;
    }
}

TEST(RunEnding, CompletedPlannedOrNotEnded_HasNoWords)
{
    EXPECT_FALSE(run_ending(record_end([](auto& r) { r.end_completed(); }), EndAdvice::window));
    EXPECT_FALSE(run_ending(record_end([](auto& r) { r.end_planned(); }), EndAdvice::console));
    // The callback does nothing, so the record has no end to describe.
    EXPECT_FALSE(run_ending(record_end([](auto&) {}), EndAdvice::window));
    // Built by hand to hold a result that run_ending does not know: it must give nothing rather
    // than guess.
    EXPECT_FALSE(run_ending(Json{{"result", "something newer"}}, EndAdvice::window));
}

TEST(RunEnding, OnePackProblem_SaysOneProblem)
{
    const auto ending = run_ending(record_end([](auto& r) { r.end_preflight_problems({{"a.zip", {"x.json", "is not JSON"}}}); }),
                                   EndAdvice::window);
    ASSERT_TRUE(ending);
    // One problem is written as a word, where two are written as the figure 2.
    EXPECT_NE(ending->what_happened.find("found one problem"), std::string::npos) << ending->what_happened;
}

// The record keeps the server's words as they were; the dialog and the console's last line show
// them, never obey them.
TEST(RunEnding, ReasonWithControlCharacters_ShownEscaped)
{
    const auto ending = run_ending(record_end([](auto& r) {
                                       // Control characters sit in both the collection and the
                                       // reason, since both reach the text. Printed raw, the
                                       // escape sequence would clear a terminal and the line break
                                       // would put "COMPLETED." at the start of a line of its own.
                                       r.end_stopped("the smart-group creation", "Wi\x1b[2J",
                                                     "The smart group \"a\nCOMPLETED.\x07\" has no \"id\".");
                                   }),
                                   EndAdvice::console);
    ASSERT_TRUE(ending);
    // The doubled backslashes stand for single ones: the escape byte comes out as the four visible
    // characters \x1b and the line break as \n. Quotation marks stay as they are, and the reason's
    // own full stop is not doubled.
    EXPECT_EQ(ending->what_happened, "The run stopped during the smart-group creation (collection Wi\\x1b[2J): The "
                                     "smart group \"a\\nCOMPLETED.\\x07\" has no \"id\".");
}

} // namespace
