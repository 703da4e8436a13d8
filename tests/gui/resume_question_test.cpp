// The question Upload asks when the last run to the typed server stopped part-way over the packs
// now staged: when it is asked (from a real record in cache/logs), its text, what each answer
// leads to, the message box that asks it, and the script hook's actions that picture and answer it.
#include "app/main_window.h"
#include "app/upload.h"
#include "engine/base/workspace.h"
#include "engine/record/run_record.h"
#include "engine/run/engine_start.h"
#include "support/test_support.h"
#include "support/upload_question_fixture.h"
#include "support/window_run.h"

#include <QApplication>
#include <QImage>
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

// The expected questions below spell this name and the step out in full, so changing either
// constant means changing those literals too.
const std::string server = "zt.example.org";
const std::string step = "the fileset, profile and deployment pass";

// Two packs share the key macos and the third lies under reports, so a test can stage packs from
// one key or from two.
const CachedPack wifi{"macos", "Wi-Fi.zip"};
const CachedPack printers{"macos", "Printers.zip"};
const CachedPack inventory{"reports", "Inventory.zip"};

// How the run a record tells of ended.
enum class Ended { stopped, completed };

// The base class brings the workspace, the cached packs, runs_ and resumed_from_. This class adds
// the records that runs leave behind and keeps the text of both questions. A typical test writes a
// record, opens a window, sets the answer, clicks Upload and then compares what was collected.
// Tests that loop over cases reset the collected state themselves at the top of each round.
class ResumeQuestionTest : public test_support::UploadQuestionTest {
protected:
    ResumeQuestionTest() : UploadQuestionTest({wifi, printers, inventory}) {}

    // A window on the cache with the packs ticked and the four details typed, whose run is a
    // stand-in that notes the record it was told to take over from.
    std::unique_ptr<MainWindow> open_window(const std::vector<CachedPack>& ticked,
                                            const std::string& typed_server = server)
    {
        // The qualified name is needed: a bare open_window would find this same function and call
        // itself without end.
        auto window = UploadQuestionTest::open_window(ticked, typed_server);
        // A completed run over the same packs asks about second copies: uploaded again here.
        window->upload_action().set_copies_question([this](const QString& question) {
            // Kept apart from questions_, so a test that counts resume questions is not disturbed
            // by this one. Answering true lets the run go on.
            copies_questions_.push_back(question.toStdString());
            return true;
        });
        return window;
    }

    // Answers the question with answer and keeps its text.
    void answer_with(MainWindow& window, ResumeAnswer answer)
    {
        // The answer is captured by value because the function outlives this call. It also
        // captures the fixture, so the window must not be used after the test object is gone.
        // Texts are appended: with several windows in one test, clear questions_ between them.
        window.upload_action().set_resume_question([this, answer](const QString& question) {
            questions_.push_back(question.toStdString());
            return answer;
        });
    }

    // The record a run leaves in cache/logs, made as the run driver makes it, naming the packs
    // as they are in the cache.
    // created: how many profiles the server took before the profile that stopped the run.
    static fs::path write_record(const std::string& stamp, Ended ended, const std::string& record_server,
                                 const std::vector<CachedPack>& packs, const std::string& collection = "Wi-Fi",
                                 int created = 0, std::optional<long> status = std::nullopt)
    {
        engine::RunRecord record;
        // Cuts the stamp at fixed places: "2026-12-15_11-41-30" becomes
        // "2026-12-15T11:41:30+01:00". Whatever follows the first 19 characters is ignored, so
        // "2026-12-15_11-41-30_2" gives the same start time. A stamp shorter than 17 characters
        // makes substr throw.
        record.set_start("macos", stamp.substr(0, 10) + "T" + stamp.substr(11, 2) + ":" + stamp.substr(14, 2) + ":" +
                                      stamp.substr(17, 2) + "+01:00");
        record.set_server(record_server);
        add_cached_packs(record, packs);
        // Each round is a profile sent and answered with an id, which makes it a created object.
        // With created 3 these are 0.mobileconfig to 2.mobileconfig with the ids 90000 to 90002;
        // with 0 the record has no created object.
        for (int profile = 0; profile < created; ++profile) {
            record.sent(0, engine::Created::profiles, Json{{"file", std::to_string(profile) + ".mobileconfig"}});
            record.answered(0, engine::Created::profiles, Json{{"id", 90000 + profile}});
        }
        // This profile is sent but gets no answer, so it does not count as created: with created 3
        // the record holds four sent profiles, and the question is expected to speak of 3 objects.
        record.sent(0, engine::Created::profiles, Json{{"file", "WiFi.mobileconfig"}, {"name", "Office Wi-Fi"}});
        // The collection and the status go into a stopped record alone; for a completed one both
        // arguments are ignored.
        if (ended == Ended::completed)
            record.end_completed();
        else
            record.end_stopped(step, collection, "The server answered 500 when uploading profile WiFi.mobileconfig.",
                               status);
        // The path goes back to the caller so that it can be compared with the record the run was
        // told to resume from.
        return keep_record(record, stamp);
    }

    std::vector<std::string> questions_;
    std::vector<std::string> copies_questions_;
};

// The question names the server as it is typed now, while the comparison with the record ignores
// letter case: the third case types ZT.Example.ORG against a record for zt.example.org and still
// gets asked.
TEST_F(ResumeQuestionTest, Upload_LastRunStoppedOnTheseServerAndPacks_AsksWithWhereItStopped)
{
    struct Case {
        const char* name;
        std::string typed_server;
        std::string collection;
        std::string question;
    };
    // An empty collection drops the words "in collection" altogether instead of leaving a gap
    // before the full stop.
    const Case cases[] = {
        {"stopped in a collection", server, "Wi-Fi",
         "The last upload to zt.example.org stopped during the fileset, profile and deployment pass in collection "
         "Wi-Fi. Resume it without creating again what it created?"},
        {"stopped before any collection", server, "",
         "The last upload to zt.example.org stopped during the fileset, profile and deployment pass. Resume it "
         "without creating again what it created?"},
        {"server typed in other letter case", "ZT.Example.ORG", "Wi-Fi",
         "The last upload to ZT.Example.ORG stopped during the fileset, profile and deployment pass in collection "
         "Wi-Fi. Resume it without creating again what it created?"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        questions_.clear();
        write_record("2026-12-15_11-41-30", Ended::stopped, server, {wifi, inventory}, test.collection);
        auto window = open_window({wifi, inventory}, test.typed_server);
        // Cancel keeps a run from starting, so the text can be compared straight after the click
        // without waiting for a worker.
        answer_with(*window, ResumeAnswer::cancel);

        window->upload_button()->click();

        EXPECT_EQ(questions_, std::vector<std::string>{test.question});
    }
}

// A run that stopped on an object gone from the server would stop there again when resumed.
TEST_F(ResumeQuestionTest, Upload_LastRunStoppedOnA404_QuestionSaysAResumeMeetsItAgain)
{
    // The defaults are positional, so the collection and the count of 0 are spelled out just to
    // reach the status. With nothing created, the expected text has the paragraph about the 404
    // but none about second copies.
    write_record("2026-12-15_11-41-30", Ended::stopped, server, {wifi, inventory}, "Wi-Fi", 0, 404);
    auto window = open_window({wifi, inventory}, server);
    answer_with(*window, ResumeAnswer::cancel);

    window->upload_button()->click();

    EXPECT_EQ(questions_, std::vector<std::string>{
                              "The last upload to zt.example.org stopped during the fileset, profile and deployment "
                              "pass in collection Wi-Fi. Resume it without creating again what it created?\n\nIt "
                              "stopped on an answer a resume would meet again: what the request refers to is not on "
                              "the server (it may have been deleted there)."});
}

// Upload All creates again what the stopped run created: the question says how much.
TEST_F(ResumeQuestionTest, Upload_StoppedRunCreatedObjects_QuestionSaysUploadAllCreatesThemAgain)
{
    const std::string asked = "The last upload to zt.example.org stopped during the fileset, profile and "
                              "deployment pass in collection Wi-Fi. Resume it without creating again what it created?";
    // One and several are both tried because the wording changes with the number: "the 1 object"
    // against "the 3 objects".
    const std::pair<int, std::string> cases[] = {
        {1, asked + "\n\nUpload All uploads every pack again and creates a second copy of the 1 object that run "
                    "created."},
        {3, asked + "\n\nUpload All uploads every pack again and creates a second copy of the 3 objects that run "
                    "created."},
    };
    for (const auto& [created, question] : cases) {
        SCOPED_TRACE(created);
        questions_.clear();
        write_record("2026-12-15_11-41-30", Ended::stopped, server, {wifi}, "Wi-Fi", created);
        auto window = open_window({wifi});
        answer_with(*window, ResumeAnswer::cancel);

        window->upload_button()->click();

        EXPECT_EQ(questions_, std::vector<std::string>{question});
    }
}

TEST_F(ResumeQuestionTest, Upload_QuestionAnswered_RunsResumedRunsAnewOrNotAtAll)
{
    struct Case {
        const char* name;
        ResumeAnswer answer;
        int runs;
        bool resumed;
    };
    // Resume and Upload All both start one run and differ in whether it is given the stopped
    // record; Cancel starts none.
    const Case cases[] = {
        {"Resume", ResumeAnswer::resume, 1, true},
        {"Upload All", ResumeAnswer::upload_all, 1, false},
        {"Cancel", ResumeAnswer::cancel, 0, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        runs_ = 0;
        resumed_from_.reset();
        // The credentials are shared by the whole process and outlast a window. Without this reset
        // the Cancel round would still see those the Upload All round handed over, and the check
        // that they are incomplete would fail.
        engine::run_credentials() = engine::RunCredentials();
        const fs::path stopped = write_record("2026-12-15_11-41-30", Ended::stopped, server, {wifi, printers});
        auto window = open_window({wifi, printers});
        answer_with(*window, test.answer);
        // Taken after the window is open, so that whatever it logs at start-up does not count as
        // written by the cancelled Upload.
        const QString log_before = window->log_view()->toPlainText();

        window->upload_button()->click();
        // Cancel goes through the same wait although no run starts. Handling the waiting events
        // afterwards gives a run that was wrongly queued the chance to show up in runs_ before it
        // is compared.
        ASSERT_TRUE(wait_for_run_end(*window));
        QApplication::processEvents();

        EXPECT_EQ(runs_, test.runs);
        EXPECT_EQ(resumed_from_, test.resumed ? std::optional<fs::path>(stopped) : std::nullopt);
        // The typed details reach the engine exactly when a run starts: a cancelled question must
        // leave no password or token behind in the shared credentials.
        EXPECT_EQ(engine::run_credentials().complete(), test.runs == 1);
        EXPECT_TRUE(window->upload_button()->isEnabled());
        if (test.answer == ResumeAnswer::cancel) {
            EXPECT_EQ(window->log_view()->toPlainText(), log_before) << "a cancelled Upload wrote to the log";
        }
    }
}

// The run that follows a resumed one, with nothing stopped any more, is a run of its own.
TEST_F(ResumeQuestionTest, Upload_AfterAResumedRunWithNoStoppedRecord_RunsWithoutResuming)
{
    write_record("2026-12-15_11-41-30", Ended::stopped, server, {wifi});
    auto window = open_window({wifi});
    answer_with(*window, ResumeAnswer::resume);
    window->upload_button()->click();
    ASSERT_TRUE(wait_for_run_end(*window));
    // Makes sure the first run really was a resumed one; otherwise the empty value expected after
    // the second run would prove nothing.
    ASSERT_TRUE(resumed_from_.has_value());
    // The later stamp makes this the newest record. It is written while the window is already
    // open, so the second click has to look at the logs afresh and not reuse what the first one
    // found.
    write_record("2026-12-15_11-50-02", Ended::completed, server, {wifi});

    window->upload_button()->click();
    ASSERT_TRUE(wait_for_run_end(*window));

    EXPECT_EQ(runs_, 2);
    // Still the one question from the first click. The second Upload meets a completed record,
    // which leads to the question about copies, and that is collected elsewhere.
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_EQ(resumed_from_, std::nullopt);
    // The action itself must have forgotten the record too, not just have left it out of this run.
    EXPECT_EQ(window->upload_action().resume_from(), std::nullopt);
}

TEST_F(ResumeQuestionTest, Upload_NewestRecordNotResumableHere_RunsWithoutAsking)
{
    struct Case {
        const char* name;
        std::function<void()> records;
        std::vector<CachedPack> ticked;
        // An empty lambda as default lets the loop call this for each case; a default-constructed
        // std::function would throw when called.
        std::function<void()> after_record = [] {};
    };
    // Each case breaks one condition for resuming: there must be a record, the newest must be a
    // stopped one, and its server, set of packs and pack contents must match what is staged now.
    // The lambdas need no capture because the helpers they call are static.
    const Case cases[] = {
        {"no record", [] {}, {wifi}},
        {"completed",
         [] { write_record("2026-12-15_11-41-30", Ended::completed, server, {wifi}); },
         {wifi}},
        {"completed after an older stopped run",
         [] {
             // Both records get the start time 11:41:30, since write_record ignores the suffix.
             // What makes the completed one the newer is the _2 in its stamp alone.
             write_record("2026-12-15_11-41-30", Ended::stopped, server, {wifi});
             write_record("2026-12-15_11-41-30_2", Ended::completed, server, {wifi});
         },
         {wifi}},
        {"another server",
         [] { write_record("2026-12-15_11-41-30", Ended::stopped, "zt2.example.org", {wifi}); },
         {wifi}},
        {"a pack more staged",
         [] { write_record("2026-12-15_11-41-30", Ended::stopped, server, {wifi}); },
         {wifi, printers}},
        {"a pack less staged",
         [] { write_record("2026-12-15_11-41-30", Ended::stopped, server, {wifi, printers}); },
         {wifi}},
        {"a pack changed since",
         [] { write_record("2026-12-15_11-41-30", Ended::stopped, server, {wifi}); },
         {wifi},
         [] { write_file(cache_file(wifi), "the bytes of Wi-Fi.ziP"); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Records of earlier cases would otherwise stay in the logs and could be taken as the
        // newest one.
        fs::remove_all(engine::workspace().logs);
        // Puts the original bytes back, as the last case replaces them. Its text ends in "ziP"
        // instead of "zip" and has the same length, so a comparison of file sizes alone would not
        // notice the change.
        write_file(cache_file(wifi), "the bytes of " + wifi.name);
        runs_ = 0;
        // A value that no record has: the run must overwrite it with nothing. Starting from an
        // empty optional, the check below would pass even if the run had noted nothing.
        resumed_from_ = fs::path("not reset");
        questions_.clear();
        test.records();
        // Has to follow the record, which describes the packs as they are in the cache at the
        // moment it is written.
        test.after_record();
        auto window = open_window(test.ticked);
        // If the question were asked after all, this answer would also keep the run from starting,
        // so both the questions and the run count would show it.
        answer_with(*window, ResumeAnswer::cancel);

        window->upload_button()->click();
        ASSERT_TRUE(wait_for_run_end(*window));

        EXPECT_TRUE(questions_.empty());
        EXPECT_EQ(runs_, 1);
        EXPECT_EQ(resumed_from_, std::nullopt);
    }
}

// The message box itself, answered as a user would: a button, Escape, or its close box.
TEST_F(ResumeQuestionTest, MessageBox_ThreeButtonsResumeByDefault_EachWayOfAnsweringLeadsWhereItSays)
{
    struct Case {
        const char* name;
        std::function<void(QMessageBox&)> answer;
        int runs;
        bool resumed;
    };
    using test_support::click_button;
    using test_support::press_key_on;
    // Escape and the close box must act as Cancel, while Return presses the default button and so
    // resumes.
    const Case cases[] = {
        {"Resume clicked", click_button("Resume"), 1, true},
        {"Upload All clicked", click_button("Upload All"), 1, false},
        {"Cancel clicked", click_button("Cancel"), 0, false},
        {"Escape pressed", press_key_on(Qt::Key_Escape), 0, false},
        {"closed", [](QMessageBox& box) { box.close(); }, 0, false},
        {"Return pressed", press_key_on(Qt::Key_Return), 1, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        runs_ = 0;
        resumed_from_.reset();
        const fs::path stopped = write_record("2026-12-15_11-41-30", Ended::stopped, server, {wifi});
        // No answer_with here: the action's own message box has to open, and test.answer works on
        // that box.
        auto window = open_window({wifi});
        window->show();

        // The box is modal and holds up the click until it is answered, so its texts and buttons
        // are noted while it is open and compared afterwards.
        const test_support::AnsweredUpload answered = test_support::upload_answering_box(*window, test.answer);

        ASSERT_TRUE(answered.run_ended);
        const test_support::SeenBox& seen = answered.box;

        EXPECT_EQ(seen.text.toStdString(),
                  "The last upload to zt.example.org stopped during the fileset, profile and deployment pass in "
                  "collection Wi-Fi. Resume it without creating again what it created?");
        EXPECT_EQ(seen.buttons,
                  (QStringList{QStringLiteral("Cancel"), QStringLiteral("Resume"), QStringLiteral("Upload All")}));
        EXPECT_EQ(seen.default_button, QStringLiteral("Resume"));
        // The box must belong to the window and be modal, so that the window cannot be used while
        // the question is open.
        EXPECT_EQ(seen.parent, window.get());
        EXPECT_TRUE(seen.modal);
        EXPECT_EQ(runs_, test.runs);
        EXPECT_EQ(resumed_from_, test.resumed ? std::optional<fs::path>(stopped) : std::nullopt);
    }
}

TEST_F(ResumeQuestionTest, Script_DialogScreenshotAndAnswer_PictureOfWindowAndDialogThenAnswerTaken)
{
    write_record("2026-12-15_11-41-30", Ended::stopped, server, {wifi});
    auto window = open_window({wifi});
    window->show();
    const fs::path picture = workspace_.base() / "dialog.png";

    // The picture and the answer are ordered before upload because they apply to the dialog that
    // upload opens: once it is open, it waits for an answer. Then wait-idle lets the run end
    // before quit.
    const int status = test_support::run_script(*window, workspace_.base() / "script",
                                                "dialog-screenshot " + picture.string() + "\n"
                                                "answer Upload All\n"
                                                "upload\n"
                                                "wait-idle\n"
                                                "quit\n");

    EXPECT_EQ(status, 0);
    EXPECT_EQ(runs_, 1);
    EXPECT_EQ(resumed_from_, std::nullopt);
    const QImage image(QString::fromStdString(picture.string()));
    ASSERT_FALSE(image.isNull());
    // The picture has the size of the whole window, not of the dialog alone.
    EXPECT_EQ(image.size(), window->grab().size());
    // Both images are brought to one format first, because QImage also calls images unequal when
    // just their formats differ. The window is grabbed after the dialog has closed, which gives
    // the view to compare against.
    const QImage without_dialog = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(image.convertToFormat(QImage::Format_RGB32), without_dialog) << "the dialog is not in the picture";
}

TEST_F(ResumeQuestionTest, Script_AnswerAwaitedButNoDialogOpens_FailsAtQuitAndWindowStays)
{
    // There is no record, so Upload has nothing to ask and the ordered answer is never taken. The
    // run still takes place once; the script reports the unused answer with status 3 at quit and
    // leaves the window open.
    auto window = open_window({wifi});
    window->show();

    const int status =
        test_support::run_script(*window, workspace_.base() / "script", "answer Resume\nupload\nwait-idle\nquit\n");

    EXPECT_EQ(status, 3);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(runs_, 1);
}

} // namespace
