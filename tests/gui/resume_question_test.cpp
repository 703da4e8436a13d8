// The question Upload asks when the last run to the typed server stopped part-way over the packs
// now staged: when it is asked (from a real record in cache/logs), its text, what each answer
// leads to, the message box that asks it, and the script hook's actions that picture and answer it.
#include "app/dev_script.h"
#include "app/main_window.h"
#include "app/upload.h"
#include "engine/engine.h"
#include "engine/pack_files.h"
#include "engine/run_record.h"
#include "engine/workspace.h"
#include "support/test_support.h"
#include "support/window_run.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;
using test_support::hang_guard;
using test_support::wait_for_run_end;
using test_support::write_file;

namespace {

const std::string server = "zt.example.org";
const std::string step = "the fileset, profile and deployment pass";

struct Pack {
    std::string key;
    std::string name;
};

const Pack wifi{"macos", "Wi-Fi.zip"};
const Pack printers{"macos", "Printers.zip"};
const Pack inventory{"reports", "Inventory.zip"};

// How the run a record tells of ended.
enum class Ended { stopped, completed };

class ResumeQuestionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const Pack& pack : {wifi, printers, inventory})
            write_file(cache_file(pack), "the bytes of " + pack.name);
    }

    static fs::path cache_file(const Pack& pack) { return main_app::workspace().cache / pack.key / pack.name; }

    // A window on the cache with the packs ticked and the four details typed, whose run is a
    // stand-in that notes the record it was told to take over from.
    std::unique_ptr<MainWindow> open_window(const std::vector<Pack>& ticked, const std::string& typed_server = server)
    {
        PackLists lists;
        for (const Pack& pack : {wifi, printers, inventory})
            lists[pack.key].push_back(pack.name);
        auto window = std::make_unique<MainWindow>(lists, std::vector<Json>{});
        UploadAction& upload = window->upload_action();
        upload.set_run_function([this, &upload](LogSink*) -> std::optional<std::string> {
            std::lock_guard lock(seen_);
            ++runs_;
            resumed_from_ = upload.resume_from();
            return std::nullopt;
        });
        // A completed run over the same packs asks about second copies: uploaded again here.
        upload.set_copies_question([this](const QString& question) {
            copies_questions_.push_back(question.toStdString());
            return true;
        });
        for (const Pack& pack : ticked)
            test_support::tick_pack(*window, pack.key, pack.name);
        window->server_dns_entry()->setText(QString::fromStdString(typed_server));
        window->admin_entry()->setText(QStringLiteral("admin"));
        window->password_entry()->setText(QStringLiteral("secret"));
        window->token_entry()->setText(QStringLiteral("token"));
        return window;
    }

    // Answers the question with answer and keeps its text.
    void answer_with(MainWindow& window, ResumeAnswer answer)
    {
        window.upload_action().set_resume_question([this, answer](const QString& question) {
            questions_.push_back(question.toStdString());
            return answer;
        });
    }

    // The record a run leaves in cache/logs, made as the run driver makes it, naming the packs
    // as they are in the cache.
    static fs::path write_record(const std::string& stamp, Ended ended, const std::string& record_server,
                                 const std::vector<Pack>& packs, const std::string& collection = "Wi-Fi")
    {
        main_app::RunRecord record;
        record.set_start("macos", stamp.substr(0, 10) + "T" + stamp.substr(11, 2) + ":" + stamp.substr(14, 2) + ":" +
                                      stamp.substr(17, 2));
        record.set_server(record_server);
        for (const Pack& pack : packs) {
            record.add_pack(pack.name, fs::file_size(cache_file(pack)), main_app::file_sha256(cache_file(pack)));
            record.add_collection(pack.name.substr(0, pack.name.size() - 4), pack.name);
        }
        record.sent(0, main_app::Created::profiles, Json{{"file", "WiFi.mobileconfig"}, {"name", "Office Wi-Fi"}});
        if (ended == Ended::completed)
            record.end_completed();
        else
            record.end_stopped(step, collection, "The server answered 500 when uploading profile WiFi.mobileconfig.");
        const fs::path file = main_app::workspace().logs / (stamp + ".json");
        write_file(file, record.text());
        return file;
    }

    test_support::WindowWorkspace workspace_;
    std::mutex seen_;
    int runs_ = 0;
    std::optional<fs::path> resumed_from_;
    std::vector<std::string> questions_;
    std::vector<std::string> copies_questions_;
};

TEST_F(ResumeQuestionTest, Upload_LastRunStoppedOnTheseServerAndPacks_AsksWithWhereItStopped)
{
    struct Case {
        const char* name;
        std::string typed_server;
        std::string collection;
        std::string question;
    };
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
        answer_with(*window, ResumeAnswer::cancel);

        window->upload_button()->click();

        EXPECT_EQ(questions_, std::vector<std::string>{test.question});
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
    const Case cases[] = {
        {"Resume", ResumeAnswer::resume, 1, true},
        {"Upload All", ResumeAnswer::upload_all, 1, false},
        {"Cancel", ResumeAnswer::cancel, 0, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        runs_ = 0;
        resumed_from_.reset();
        main_app::run_credentials() = main_app::RunCredentials();
        const fs::path stopped = write_record("2026-12-15_11-41-30", Ended::stopped, server, {wifi, printers});
        auto window = open_window({wifi, printers});
        answer_with(*window, test.answer);
        const QString log_before = window->log_view()->toPlainText();

        window->upload_button()->click();
        ASSERT_TRUE(wait_for_run_end(*window));
        QApplication::processEvents();

        EXPECT_EQ(runs_, test.runs);
        EXPECT_EQ(resumed_from_, test.resumed ? std::optional<fs::path>(stopped) : std::nullopt);
        EXPECT_EQ(main_app::run_credentials().complete(), test.runs == 1);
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
    ASSERT_TRUE(resumed_from_.has_value());
    write_record("2026-12-15_11-50-02", Ended::completed, server, {wifi});

    window->upload_button()->click();
    ASSERT_TRUE(wait_for_run_end(*window));

    EXPECT_EQ(runs_, 2);
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_EQ(resumed_from_, std::nullopt);
    EXPECT_EQ(window->upload_action().resume_from(), std::nullopt);
}

TEST_F(ResumeQuestionTest, Upload_NewestRecordNotResumableHere_RunsWithoutAsking)
{
    struct Case {
        const char* name;
        std::function<void()> records;
        std::vector<Pack> ticked;
        std::function<void()> after_record = [] {};
    };
    const Case cases[] = {
        {"no record", [] {}, {wifi}},
        {"completed",
         [] { write_record("2026-12-15_11-41-30", Ended::completed, server, {wifi}); },
         {wifi}},
        {"completed after an older stopped run",
         [] {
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
        fs::remove_all(main_app::workspace().logs);
        write_file(cache_file(wifi), "the bytes of " + wifi.name);
        runs_ = 0;
        resumed_from_ = fs::path("not reset");
        questions_.clear();
        test.records();
        test.after_record();
        auto window = open_window(test.ticked);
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
    const auto click = [](const char* text) {
        return [text](QMessageBox& box) {
            for (QAbstractButton* button : box.buttons())
                if (button->text() == QLatin1String(text))
                    button->click();
        };
    };
    const Case cases[] = {
        {"Resume clicked", click("Resume"), 1, true},
        {"Upload All clicked", click("Upload All"), 1, false},
        {"Cancel clicked", click("Cancel"), 0, false},
        {"Escape pressed",
         [](QMessageBox& box) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&box, &escape);
         },
         0, false},
        {"closed", [](QMessageBox& box) { box.close(); }, 0, false},
        {"Return pressed", [](QMessageBox& box) {
             QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(&box, &enter);
         },
         1, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        runs_ = 0;
        resumed_from_.reset();
        const fs::path stopped = write_record("2026-12-15_11-41-30", Ended::stopped, server, {wifi});
        auto window = open_window({wifi});
        window->show();
        QString text;
        QStringList buttons;
        QString default_button;
        bool over_the_window = false;
        bool modal = false;
        test_support::ModalBoxAnswer answer([&](QMessageBox& box) {
            text = box.text();
            for (QAbstractButton* button : box.buttons())
                buttons.push_back(button->text());
            default_button = box.defaultButton() ? box.defaultButton()->text() : QString();
            over_the_window = box.parentWidget() == window.get();
            modal = box.isModal();
            test.answer(box);
        });

        window->upload_button()->click();
        answer.stop();
        ASSERT_TRUE(wait_for_run_end(*window));

        EXPECT_EQ(text.toStdString(),
                  "The last upload to zt.example.org stopped during the fileset, profile and deployment pass in "
                  "collection Wi-Fi. Resume it without creating again what it created?");
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Resume"), QStringLiteral("Upload All")}));
        EXPECT_EQ(default_button, QStringLiteral("Resume"));
        EXPECT_TRUE(over_the_window);
        EXPECT_TRUE(modal);
        EXPECT_EQ(runs_, test.runs);
        EXPECT_EQ(resumed_from_, test.resumed ? std::optional<fs::path>(stopped) : std::nullopt);
    }
}

// Runs the script on the window until it ends the event loop; returns the loop's status (3 when
// the script failed, -1 when it hung).
int run_script(MainWindow& window, const fs::path& file, const std::string& text)
{
    write_file(file, text);
    DeveloperScript script(window);
    QString error;
    if (!script.load(QString::fromStdString(file.string()), &error)) {
        ADD_FAILURE() << error.toStdString();
        return -1;
    }
    script.start();
    QEventLoop loop;
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(hang_guard), &loop,
                       [&loop] { loop.exit(-1); });
    QTimer ended;
    QObject::connect(&ended, &QTimer::timeout, &loop, [&] {
        if (!window.isVisible())
            loop.exit(0);
    });
    ended.start(10);
    return loop.exec();
}

TEST_F(ResumeQuestionTest, Script_DialogScreenshotAndAnswer_PictureOfWindowAndDialogThenAnswerTaken)
{
    write_record("2026-12-15_11-41-30", Ended::stopped, server, {wifi});
    auto window = open_window({wifi});
    window->show();
    const fs::path picture = workspace_.base() / "dialog.png";

    const int status = run_script(*window, workspace_.base() / "script",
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
    EXPECT_EQ(image.size(), window->grab().size());
    const QImage without_dialog = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(image.convertToFormat(QImage::Format_RGB32), without_dialog) << "the dialog is not in the picture";
}

TEST_F(ResumeQuestionTest, Script_AnswerAwaitedButNoDialogOpens_FailsAtQuitAndWindowStays)
{
    auto window = open_window({wifi});
    window->show();

    const int status = run_script(*window, workspace_.base() / "script", "answer Resume\nupload\nwait-idle\nquit\n");

    EXPECT_EQ(status, 3);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(runs_, 1);
}

} // namespace
