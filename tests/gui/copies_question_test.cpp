// The question Upload asks when the newest run completed on the typed server with exactly the
// packs now staged: when it is asked (from real records in cache/logs), its text, what each
// answer leads to, the message box that asks it, and the script hook that answers it.
#include "app/main_window.h"
#include "app/upload.h"
#include "engine/base/workspace.h"
#include "engine/record/run_record.h"
#include "engine/run/engine_start.h"
#include "support/test_support.h"
#include "support/upload_question_fixture.h"
#include "support/window_run.h"

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace fs = std::filesystem;
using test_support::CachedPack;
using test_support::wait_for_run_end;
using test_support::write_file;

namespace {

// Used for both the record and the typed address unless a case gives another; the match between
// the two ignores letter case, as the ZT.EXAMPLE.org case shows.
const std::string server = "zt.example.org";

const CachedPack wifi{"macos", "Wi-Fi.zip"};
const CachedPack inventory{"reports", "Inventory.zip"};

// How write_record closes a record. A completed one leads to the copies question, a stopped one to
// the resume question.
enum class Ended { stopped, completed };

class CopiesQuestionTest : public test_support::UploadQuestionTest {
protected:
    CopiesQuestionTest() : UploadQuestionTest({wifi, inventory}) {}

    // A window with the packs ticked and the details typed; its run is a stand-in that counts,
    // and a resume question is noted and cancelled.
    std::unique_ptr<MainWindow> open_window(const std::vector<CachedPack>& ticked,
                                            const std::string& typed_server = server)
    {
        // The base class has to be named: this method hides the one it calls, and a plain
        // open_window here would call itself without end.
        auto window = UploadQuestionTest::open_window(ticked, typed_server);
        window->upload_action().set_resume_question([this](const QString& question) {
            resume_questions_.push_back(question.toStdString());
            return ResumeAnswer::cancel;
        });
        return window;
    }

    // Must be called for each new window, because the hook belongs to that window's upload action.
    // The answer is captured by value, the fixture through this, so the window must not outlive
    // the fixture.
    void answer_copies_with(MainWindow& window, bool upload_again)
    {
        window.upload_action().set_copies_question([this, upload_again](const QString& question) {
            copies_questions_.push_back(question.toStdString());
            return upload_again;
        });
    }

    // A record as the run driver leaves it, of the packs as they are in the cache.
    static fs::path write_record(Ended ended, const std::string& record_server, const std::vector<CachedPack>& packs)
    {
        engine::RunRecord record;
        record.set_start("macos", "2026-12-15T11:41:30+01:00");
        record.set_server(record_server);
        // The packs are taken as they are at this moment. A pack file rewritten after this call no
        // longer matches the record, which the changed-pack case relies on.
        add_cached_packs(record, packs);
        if (ended == Ended::completed)
            record.end_completed();
        else
            record.end_stopped("the smart-group creation", "Wi-Fi", "The server answered 500.");
        // The name repeats the start time set above. The path goes back to the caller because the
        // question ends with it.
        return keep_record(record, "2026-12-15_11-41-30");
    }

    // The whole text is compared, so any change of wording in the program has to be made here too.
    // It names the server as typed, not as recorded: for ZT.EXAMPLE.org typed against a record of
    // zt.example.org it says ZT.EXAMPLE.org. The run's time is the record's local time without its
    // +01:00.
    std::string expected_question(const fs::path& record, const std::string& typed = server) const
    {
        return "These packs were uploaded to " + typed +
               " by the run of 2026-12-15 11:41:30, which completed. Uploading them again will create a second "
               "copy of every object: custom fields, smart groups, filesets, profiles, deployments, queries and "
               "dashboards, under new names.\n\nRecord of that run: " +
               record.string();
    }

    // The cases of one test share a fixture object, so a list must be cleared before each case
    // that compares it.
    std::vector<std::string> copies_questions_;
    std::vector<std::string> resume_questions_;
};

TEST_F(CopiesQuestionTest, Upload_SamePacksCompletedOnThisServer_AskedNamingTheRunThenAsAnswered)
{
    struct Case {
        const char* name;
        bool upload_again;
        std::string typed;
    };
    const Case cases[] = {
        {"Upload Again", true, server},
        {"Cancel", false, server},
        {"server typed in other letter case, Cancel", false, "ZT.EXAMPLE.org"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        runs_ = 0;
        copies_questions_.clear();
        // The credentials are shared by the whole process. Left over from the Upload Again case,
        // they would still be complete in the Cancel case and fail its check below.
        engine::run_credentials() = engine::RunCredentials();
        const fs::path record = write_record(Ended::completed, server, {wifi, inventory});
        auto window = open_window({wifi, inventory}, test.typed);
        answer_copies_with(*window, test.upload_again);
        // Taken once the window is open, so that whatever it writes on opening is not mistaken for
        // output of the cancelled Upload.
        const QString log_before = window->log_view()->toPlainText();

        window->upload_button()->click();
        ASSERT_TRUE(wait_for_run_end(*window));
        // Delivers log lines still queued, so that one written by a cancelled Upload would show in
        // the comparison below.
        QApplication::processEvents();

        // Comparing with a list of one also proves that the question was asked once, not twice.
        EXPECT_EQ(copies_questions_, std::vector<std::string>{expected_question(record, test.typed)});
        EXPECT_TRUE(resume_questions_.empty());
        EXPECT_EQ(runs_, test.upload_again ? 1 : 0);
        // Upload Again starts a fresh run; it does not continue the recorded one.
        EXPECT_EQ(resumed_from_, std::nullopt);
        // The details reach the engine only after the user agrees; a cancelled Upload leaves none
        // behind.
        EXPECT_EQ(engine::run_credentials().complete(), test.upload_again);
        EXPECT_TRUE(window->upload_button()->isEnabled());
        if (!test.upload_again) {
            EXPECT_EQ(window->log_view()->toPlainText(), log_before) << "a cancelled Upload wrote to the log";
        }
    }
}

TEST_F(CopiesQuestionTest, Upload_NoCompletedRunOfTheseExactPacksHere_NotAsked)
{
    struct Case {
        const char* name;
        // A function, so that the record is written inside the loop, after the logs were removed
        // and the pack file was put back.
        std::function<void()> records;
        std::vector<CachedPack> ticked;
        int resume_questions;
    };
    const Case cases[] = {
        {"no record", [] {}, {wifi}, 0},
        {"stopped run: the resume question instead", [] { write_record(Ended::stopped, server, {wifi}); }, {wifi}, 1},
        {"another server", [] { write_record(Ended::completed, "zt2.example.org", {wifi}); }, {wifi}, 0},
        {"a pack more ticked", [] { write_record(Ended::completed, server, {wifi}); }, {wifi, inventory}, 0},
        {"a pack changed since",
         [] {
             // The record comes first, then the change. The new content differs only in its last
             // letter and is just as long (22 bytes), so a comparison of sizes would miss it.
             write_record(Ended::completed, server, {wifi});
             write_file(cache_file(wifi), "the bytes of Wi-Fi.ziP");
         },
         {wifi},
         0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Without this the record of the case before would still be found, and each case must see
        // only its own.
        fs::remove_all(engine::workspace().logs);
        write_file(cache_file(wifi), "the bytes of " + wifi.name);
        runs_ = 0;
        copies_questions_.clear();
        resume_questions_.clear();
        test.records();
        auto window = open_window(test.ticked);
        // A question asked by mistake would be noted and answered Cancel, so it would fail both
        // the list check and the run count.
        answer_copies_with(*window, false);

        window->upload_button()->click();
        ASSERT_TRUE(wait_for_run_end(*window));

        EXPECT_TRUE(copies_questions_.empty());
        EXPECT_EQ(static_cast<int>(resume_questions_.size()), test.resume_questions);
        // The resume question was answered Cancel; every other case runs.
        EXPECT_EQ(runs_, test.resume_questions == 0 ? 1 : 0);
    }
}

// The message box itself, answered as a user would. Cancel is the default: a Return that was
// meant for the window sends nothing.
TEST_F(CopiesQuestionTest, MessageBox_UploadAgainOrCancelCancelByDefault_EachWayOfAnsweringLeadsWhereItSays)
{
    struct Case {
        const char* name;
        std::function<void(QMessageBox&)> answer;
        int runs;
    };
    using test_support::click_button;
    using test_support::press_key_on;
    const Case cases[] = {
        {"Upload Again clicked", click_button("Upload Again"), 1},
        {"Cancel clicked", click_button("Cancel"), 0},
        {"Escape pressed", press_key_on(Qt::Key_Escape), 0},
        {"Return pressed", press_key_on(Qt::Key_Return), 0},
        {"closed", [](QMessageBox& box) { box.close(); }, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        runs_ = 0;
        const fs::path record = write_record(Ended::completed, server, {wifi});
        // No copies hook is set on this window, so Upload opens the real message box.
        auto window = open_window({wifi});
        window->show();

        const test_support::AnsweredUpload answered = test_support::upload_answering_box(*window, test.answer);

        ASSERT_TRUE(answered.run_ended);
        const test_support::SeenBox& seen = answered.box;

        EXPECT_EQ(seen.title.toStdString(), "Upload the same packs again?");
        // The text names no pack, so the same expectation serves here, where only one is staged.
        EXPECT_EQ(seen.text.toStdString(), expected_question(record));
        EXPECT_EQ(seen.buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Upload Again")}));
        EXPECT_EQ(seen.default_button, QStringLiteral("Cancel"));
        EXPECT_EQ(seen.parent, window.get());
        EXPECT_TRUE(seen.modal);
        EXPECT_EQ(runs_, test.runs);
    }
}

TEST_F(CopiesQuestionTest, Script_AnswerUploadAgainOrCancel_TheBoxIsAnsweredAsTold)
{
    for (const auto& [button, runs] : {std::pair{"Upload Again", 1}, std::pair{"Cancel", 0}}) {
        SCOPED_TRACE(button);
        runs_ = 0;
        write_record(Ended::completed, server, {wifi});
        auto window = open_window({wifi});
        window->show();

        // The answer line stands before upload so that it is in place when the box opens, and
        // wait-idle keeps quit from coming before the run has ended.
        const int status = test_support::run_script(*window, workspace_.base() / "script",
                                                    std::string("answer ") + button + "\nupload\nwait-idle\nquit\n");

        EXPECT_EQ(status, 0);
        EXPECT_EQ(runs_, runs);
    }
}

} // namespace
