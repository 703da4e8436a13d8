// The question Upload asks when the newest run completed on the typed server with exactly the
// packs now staged: when it is asked (from real records in cache/logs), its text, what each
// answer leads to, the message box that asks it, and the script hook that answers it.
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
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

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

struct Pack {
    std::string key;
    std::string name;
};

const Pack wifi{"macos", "Wi-Fi.zip"};
const Pack inventory{"reports", "Inventory.zip"};

enum class Ended { stopped, completed };

class CopiesQuestionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const Pack& pack : {wifi, inventory})
            write_file(cache_file(pack), "the bytes of " + pack.name);
    }

    static fs::path cache_file(const Pack& pack) { return main_app::workspace().cache / pack.key / pack.name; }

    // A window with the packs ticked and the details typed; its run is a stand-in that counts.
    std::unique_ptr<MainWindow> open_window(const std::vector<Pack>& ticked, const std::string& typed_server = server)
    {
        PackLists lists;
        for (const Pack& pack : {wifi, inventory})
            lists[pack.key].push_back(pack.name);
        auto window = std::make_unique<MainWindow>(lists, std::vector<Json>{});
        UploadAction& upload = window->upload_action();
        upload.set_run_function([this, &upload](LogSink*) -> std::optional<std::string> {
            std::lock_guard lock(seen_);
            ++runs_;
            resumed_from_ = upload.resume_from();
            return std::nullopt;
        });
        upload.set_resume_question([this](const QString& question) {
            resume_questions_.push_back(question.toStdString());
            return ResumeAnswer::cancel;
        });
        for (const Pack& pack : ticked)
            test_support::tick_pack(*window, pack.key, pack.name);
        window->server_dns_entry()->setText(QString::fromStdString(typed_server));
        window->admin_entry()->setText(QStringLiteral("admin"));
        window->password_entry()->setText(QStringLiteral("secret"));
        window->token_entry()->setText(QStringLiteral("token"));
        return window;
    }

    void answer_copies_with(MainWindow& window, bool upload_again)
    {
        window.upload_action().set_copies_question([this, upload_again](const QString& question) {
            copies_questions_.push_back(question.toStdString());
            return upload_again;
        });
    }

    // A record as the run driver leaves it, of the packs as they are in the cache.
    static fs::path write_record(Ended ended, const std::string& record_server, const std::vector<Pack>& packs)
    {
        main_app::RunRecord record;
        record.set_start("macos", "2026-12-15T11:41:30+01:00");
        record.set_server(record_server);
        for (const Pack& pack : packs) {
            record.add_pack(pack.name, fs::file_size(cache_file(pack)), main_app::file_sha256(cache_file(pack)));
            record.add_collection(pack.name.substr(0, pack.name.size() - 4), pack.name);
        }
        if (ended == Ended::completed)
            record.end_completed();
        else
            record.end_stopped("the smart-group creation", "Wi-Fi", "The server answered 500.");
        const fs::path file = main_app::workspace().logs / "2026-12-15_11-41-30.json";
        write_file(file, record.text());
        return file;
    }

    std::string expected_question(const fs::path& record, const std::string& typed = server) const
    {
        return "These packs were uploaded to " + typed +
               " by the run of 2026-12-15 11:41:30, which completed. Uploading them again will create a second "
               "copy of every object: custom fields, smart groups, filesets, profiles, deployments, queries and "
               "dashboards, under new names.\n\nRecord of that run: " +
               record.string();
    }

    test_support::WindowWorkspace workspace_;
    std::mutex seen_;
    int runs_ = 0;
    std::optional<fs::path> resumed_from_;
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
        main_app::run_credentials() = main_app::RunCredentials();
        const fs::path record = write_record(Ended::completed, server, {wifi, inventory});
        auto window = open_window({wifi, inventory}, test.typed);
        answer_copies_with(*window, test.upload_again);
        const QString log_before = window->log_view()->toPlainText();

        window->upload_button()->click();
        ASSERT_TRUE(wait_for_run_end(*window));
        QApplication::processEvents();

        EXPECT_EQ(copies_questions_, std::vector<std::string>{expected_question(record, test.typed)});
        EXPECT_TRUE(resume_questions_.empty());
        EXPECT_EQ(runs_, test.upload_again ? 1 : 0);
        EXPECT_EQ(resumed_from_, std::nullopt);
        EXPECT_EQ(main_app::run_credentials().complete(), test.upload_again);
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
        std::function<void()> records;
        std::vector<Pack> ticked;
        int resume_questions;
    };
    const Case cases[] = {
        {"no record", [] {}, {wifi}, 0},
        {"stopped run: the resume question instead", [] { write_record(Ended::stopped, server, {wifi}); }, {wifi}, 1},
        {"another server", [] { write_record(Ended::completed, "zt2.example.org", {wifi}); }, {wifi}, 0},
        {"a pack more ticked", [] { write_record(Ended::completed, server, {wifi}); }, {wifi, inventory}, 0},
        {"a pack changed since",
         [] {
             write_record(Ended::completed, server, {wifi});
             write_file(cache_file(wifi), "the bytes of Wi-Fi.ziP");
         },
         {wifi},
         0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(main_app::workspace().logs);
        write_file(cache_file(wifi), "the bytes of " + wifi.name);
        runs_ = 0;
        copies_questions_.clear();
        resume_questions_.clear();
        test.records();
        auto window = open_window(test.ticked);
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
    const auto click = [](const char* text) {
        return [text](QMessageBox& box) {
            for (QAbstractButton* button : box.buttons())
                if (button->text() == QLatin1String(text))
                    button->click();
        };
    };
    const auto key = [](Qt::Key pressed) {
        return [pressed](QMessageBox& box) {
            QKeyEvent event(QEvent::KeyPress, pressed, Qt::NoModifier);
            QApplication::sendEvent(&box, &event);
        };
    };
    const Case cases[] = {
        {"Upload Again clicked", click("Upload Again"), 1},
        {"Cancel clicked", click("Cancel"), 0},
        {"Escape pressed", key(Qt::Key_Escape), 0},
        {"Return pressed", key(Qt::Key_Return), 0},
        {"closed", [](QMessageBox& box) { box.close(); }, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        runs_ = 0;
        const fs::path record = write_record(Ended::completed, server, {wifi});
        auto window = open_window({wifi});
        window->show();
        QString title;
        QString text;
        QStringList buttons;
        QString default_button;
        bool over_the_window = false;
        bool modal = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            answer.stop();
            title = box->windowTitle();
            text = box->text();
            for (QAbstractButton* button : box->buttons())
                buttons.push_back(button->text());
            default_button = box->defaultButton() ? box->defaultButton()->text() : QString();
            over_the_window = box->parentWidget() == window.get();
            modal = box->isModal();
            test.answer(*box);
        });
        answer.start(10);

        window->upload_button()->click();
        answer.stop();
        ASSERT_TRUE(wait_for_run_end(*window));

        EXPECT_EQ(title.toStdString(), "Upload the same packs again?");
        EXPECT_EQ(text.toStdString(), expected_question(record));
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Upload Again")}));
        EXPECT_EQ(default_button, QStringLiteral("Cancel"));
        EXPECT_TRUE(over_the_window);
        EXPECT_TRUE(modal);
        EXPECT_EQ(runs_, test.runs);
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

TEST_F(CopiesQuestionTest, Script_AnswerUploadAgainOrCancel_TheBoxIsAnsweredAsTold)
{
    for (const auto& [button, runs] : {std::pair{"Upload Again", 1}, std::pair{"Cancel", 0}}) {
        SCOPED_TRACE(button);
        runs_ = 0;
        write_record(Ended::completed, server, {wifi});
        auto window = open_window({wifi});
        window->show();

        const int status = run_script(*window, workspace_.base() / "script",
                                      std::string("answer ") + button + "\nupload\nwait-idle\nquit\n");

        EXPECT_EQ(status, 0);
        EXPECT_EQ(runs_, runs);
    }
}

} // namespace
