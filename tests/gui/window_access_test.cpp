// The window as accessibility tools, the keyboard and other styles meet it: every control's name
// and role read through QAccessible, the status line during a run and its announced end, the
// form's layout with the busy indicator shown under each style, long pack names, the first focus
// and Return in the run-end dialog.
#include "app/main_window.h"
#include "app/run_end_dialog.h"
#include "app/run_status_line.h"
#include "app/tk_tab_item.h"
#include "app/upload.h"
#include "engine/engine.h"
#include "support/record_end.h"
#include "support/test_support.h"
#include "support/window_run.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using test_support::fill_details;
using test_support::Gate;
using test_support::wait_for_run_end;
using test_support::wait_for_packs_checked;
using test_support::write_file;

namespace {

const std::vector<Json> one_server = {Json{{"rsAddr", "zt.example.org"}, {"rsName", "admin"}, {"rsPort", 8443}}};

class WindowAccessTest : public ::testing::Test {
protected:
    std::unique_ptr<MainWindow> open_window(const PackLists& packs, const std::vector<Json>& recent = one_server)
    {
        for (const auto& [key, names] : packs)
            for (const std::string& name : names)
                write_file(engine::workspace().cache / key / name, "PK");
        return std::make_unique<MainWindow>(packs, recent);
    }

    test_support::WindowWorkspace workspace_;
};

struct Read {
    QAccessible::Role role;
    std::string name;
    QAccessible::State state;
};

Read read(QObject* object)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    if (face == nullptr)
        return {QAccessible::NoRole, "(no interface)", {}};
    return {face->role(), face->text(QAccessible::Name).toStdString(), face->state()};
}

TEST_F(WindowAccessTest, EveryControl_ReadByItsNameAndRole)
{
    auto window = open_window({{"macos", {"Wi-Fi.zip"}}, {"ios", {"Passcode.zip"}}});
    window->show();
    QApplication::processEvents();

    struct Control {
        const char* what;
        QObject* object;
        QAccessible::Role role;
        std::string name;
    };
    const std::vector<Control> controls = {
        {"window", window.get(), QAccessible::Window, "Zenthora Collection Packs"},
        {"image", window->image(), QAccessible::Graphic, "Zenthora Admin logo"},
        {"Upload", window->upload_button(), QAccessible::Button, "Upload"},
        {"Select/Deselect All", window->select_all_button(), QAccessible::Button, "Select/Deselect All"},
        {"busy indicator", window->busy_indicator(), QAccessible::ProgressBar, "Upload in progress"},
        {"macOS packs", window->tabs()[0].tree, QAccessible::Tree, "macOS"},
        {"iOS packs", window->tabs()[1].tree, QAccessible::Tree, "iOS"},
        {"server", window->server_dns_entry(), QAccessible::EditableText, "Server DNS:"},
        {"administrator", window->admin_entry(), QAccessible::EditableText, "Zenthora Administrator:"},
        {"password", window->password_entry(), QAccessible::EditableText, "Zenthora Administrator Password:"},
        {"token", window->token_entry(), QAccessible::EditableText, "API Token:"},
        {"remember", window->remember_box(), QAccessible::CheckBox, "Remember the token and password on this computer"},
        {"forget", window->forget_button(), QAccessible::Button, "Forget the remembered token and password"},
        {"log", window->log_view(), QAccessible::EditableText, "Log"},
        {"status line", window->status_line(), QAccessible::StaticText, "Run status"},
    };
    for (const Control& control : controls) {
        SCOPED_TRACE(control.what);
        ASSERT_NE(control.object, nullptr);
        const Read seen = read(control.object);
        EXPECT_EQ(seen.role, control.role);
        EXPECT_EQ(seen.name, control.name);
    }
    // An editable box's name is its text on Linux, where tools name it by its label (the relation
    // below); elsewhere its own name.
    EXPECT_EQ(read(window->recent_servers()).role, QAccessible::ComboBox);
    EXPECT_EQ(window->recent_servers()->accessibleName().toStdString(), "Recent servers");
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(window->recent_servers());
    const auto labels = box->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->text(QAccessible::Name).toStdString(), "Please enter server details:");

    EXPECT_TRUE(read(window->password_entry()).state.passwordEdit);
    EXPECT_TRUE(read(window->token_entry()).state.passwordEdit);
    EXPECT_FALSE(read(window->server_dns_entry()).state.passwordEdit);

    // The hidden header row is marked invisible, and says the tab's name rather than a number.
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(window->tabs()[0].tree);
    for (int child = 0; child < tree->childCount(); ++child) {
        QAccessibleInterface* cell = tree->child(child);
        if (cell->role() != QAccessible::ColumnHeader)
            continue;
        EXPECT_TRUE(cell->state().invisible);
        EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), "macOS");
    }
}

// The indicator reads as busy exactly while a run goes on; the status line says where the run is
// as the run tells it, and at the end how it ended, which is also said to accessibility tools.
TEST_F(WindowAccessTest, Run_IndicatorBusyStatusLineFollowsAndItsEndIsAnnounced)
{
    auto window = open_window({{"macos", {"Wi-Fi.zip"}}});
    window->show();
    fill_details(*window);
    Gate at_collection;
    Gate go_on;
    engine::RunPosition position;
    position.step = "Smart groups";
    position.collection = "Wi-Fi";
    position.number = 1;
    position.count = 1;
    position.sending = "creating the smart group from SG_wifi.json";
    const std::string summary = "Completed: 3 objects created, log /logs/2027-01-04_10-00-00.log";
    window->upload_action().set_run_function([&](LogSink*) -> std::optional<std::string> {
        position.since = std::chrono::steady_clock::now();
        window->upload_action().run_progress().moved(position);
        at_collection.open();
        go_on.wait();
        window->upload_action().run_progress().ended(summary);
        return std::nullopt;
    });
    QStringList announced;
    QObject::connect(window->status_line(), &RunStatusLine::announced,
                     [&announced](const QString& text) { announced.push_back(text); });
    EXPECT_FALSE(read(window->busy_indicator()).state.busy);

    window->upload_button()->click();
    ASSERT_TRUE(wait_for_packs_checked(*window));
    ASSERT_TRUE(at_collection.wait());
    const QString where = QString::fromStdString(engine::position_text(position, position.since));
    for (int turn = 0; turn < 100 && window->status_line()->full_text() != where; ++turn)
        QApplication::processEvents();
    EXPECT_EQ(window->status_line()->full_text().toStdString(), where.toStdString());
    EXPECT_TRUE(window->status_line()->isVisible());
    EXPECT_TRUE(read(window->busy_indicator()).state.busy);
    go_on.open();
    EXPECT_TRUE(announced.isEmpty());
    ASSERT_TRUE(wait_for_run_end(*window));

    EXPECT_FALSE(read(window->busy_indicator()).state.busy);
    EXPECT_EQ(window->status_line()->full_text().toStdString(), summary);
    EXPECT_EQ(window->status_line()->toolTip().toStdString(), summary);
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(window->status_line());
    EXPECT_EQ(status->text(QAccessible::Description).toStdString(), summary);
    EXPECT_EQ(announced, QStringList{QString::fromStdString(summary)});
}

// A run that says nothing of its end (it failed, or the engine's summary could not come) still
// ends the status line with how it ended and where its log is.
TEST_F(WindowAccessTest, RunFailsWithoutASummary_StatusLineStillSaysHowItEnded)
{
    auto window = open_window({{"macos", {"Wi-Fi.zip"}}});
    window->show();
    fill_details(*window);
    window->upload_action().set_run_function([](LogSink*) -> std::optional<std::string> {
        throw std::runtime_error("disk full");
    });
    window->upload_button()->click();
    ASSERT_TRUE(wait_for_run_end(*window));
    EXPECT_EQ(window->status_line()->full_text().toStdString(), "Upload stopped: log not kept");
}

// The indicator's natural width under the Windows style as Windows draws it at 100 % (its own
// style plugin is not here): 367 pixels, where the styles here give under a hundred.
class WideIndicatorStyle : public QProxyStyle {
public:
    WideIndicatorStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        QSize natural = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_ProgressBar)
            natural.setWidth(367);
        return natural;
    }
};

// Labels keep to their side of each field whatever the indicator's natural width under the style,
// while a run shows it.
TEST_F(WindowAccessTest, IndicatorShown_NoLabelRunsIntoItsFieldUnderEachStyle)
{
    for (const char* style_name : {"Fusion", "Windows", "Windows with its natural indicator width"}) {
        SCOPED_TRACE(style_name);
        QStyle* style = std::string_view(style_name).starts_with("Windows with")
                            ? new WideIndicatorStyle
                            : QStyleFactory::create(QString::fromLatin1(style_name));
        ASSERT_NE(style, nullptr);
        QApplication::setStyle(style);
        auto window = open_window({{"macos", {"Wi-Fi.zip"}}});
        window->show();
        window->busy_indicator()->show();
        QApplication::processEvents();

        EXPECT_LE(window->busy_indicator()->width(), window->upload_button()->width());
        const auto rect_of = [&window](const QWidget* widget) {
            return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
        };
        int checked = 0;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->buddy() == nullptr)
                continue;
            ++checked;
            SCOPED_TRACE(label->text().toStdString());
            const QRect text = rect_of(label);
            const QRect field = rect_of(label->buddy());
            EXPECT_FALSE(text.intersects(field)) << "label " << text.x() << "+" << text.width() << ", field "
                                                 << field.x() << "+" << field.width();
            EXPECT_LE(field.right(), window->width()) << "field beyond the window's edge";
            EXPECT_GE(text.left(), rect_of(window->tab_control()).right()) << "label over the tabs";
        }
        EXPECT_EQ(checked, 5); // the four fields and the recent servers
    }
}

// Two long names that differ only at the end are told apart in the list, and each row carries its
// whole name.
TEST_F(WindowAccessTest, LongPackNames_BothEndsShownWholeNameInTheTooltip)
{
    const std::string start(110, 'a');
    const std::vector<std::string> names = {start + "_first.zip", start + "_second.zip"};
    auto window = open_window({{"macos", names}});
    window->show();
    QApplication::processEvents();
    QTreeWidget* tree = window->tabs()[0].tree;
    ASSERT_EQ(tree->topLevelItemCount(), 2);

    EXPECT_EQ(tree->textElideMode(), Qt::ElideMiddle);
    std::vector<QString> shown;
    for (int row = 0; row < 2; ++row) {
        QTreeWidgetItem* item = tree->topLevelItem(row);
        EXPECT_EQ(item->toolTip(0).toStdString(), names[static_cast<std::size_t>(row)]);
        const int room = tree->visualItemRect(item).width();
        ASSERT_GT(room, 0);
        ASSERT_GT(tree->fontMetrics().horizontalAdvance(item->text(0)), room) << "the name must not fit";
        shown.push_back(tree->fontMetrics().elidedText(item->text(0), tree->textElideMode(), room));
    }
    EXPECT_NE(shown[0], shown[1]);
}

TEST_F(WindowAccessTest, WindowOpens_FocusOnTheFirstPackListMarkedAsAfterATab)
{
    auto window = open_window({{"windows", {"Defender.zip"}}, {"macos", {"Wi-Fi.zip"}}});
    window->show();
    QApplication::setActiveWindow(window.get());
    QApplication::processEvents();

    EXPECT_EQ(QApplication::focusWidget(), window->tabs()[0].tree);
    EXPECT_EQ(window->tabs()[0].label.toStdString(), "macOS");
    EXPECT_TRUE(window->testAttribute(Qt::WA_KeyboardFocusChange));
}

// A script that quits on the run's completion line, before the run's worker has written its
// summary and files and ended: the window waits for the run, closes without asking whether to
// end it (a question no one would answer), and the program ends.
TEST_F(WindowAccessTest, ScriptQuitsOnTheCompletionLine_WindowClosesOnceTheRunHasEnded)
{
    auto window = open_window({{"macos", {"Wi-Fi.zip"}}});
    window->show();
    int asked = 0;
    window->upload_action().set_close_confirmation([&asked] {
        ++asked;
        return false;
    });
    window->upload_action().set_run_function([](LogSink* log_view) -> std::optional<std::string> {
        engine::log_text(log_view, "\nCOMPLETED.  Enjoy your new material once the Update Model has finished");
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the summary, the record, the log
        return std::nullopt;
    });

    const int status = test_support::run_script(*window, workspace_.base() / "script",
                                                "fill server zt.example.org\nfill admin admin\nfill password p\n"
                                                "fill token t\nupload\nwait-log COMPLETED.\nquit\n");

    EXPECT_EQ(status, 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->upload_action().running());
    EXPECT_EQ(asked, 0);
}

// Save Log As by keyboard through the log view's own menu: Return on the menu's action, the name
// typed into the dialog, Return. The dialog opens only once the menu has gone; the copy is the
// run's log file, and the line that says so names it as the host writes paths.
TEST_F(WindowAccessTest, ScriptSavesTheLogWithReturn_CopyOfTheRunsLogNamedInTheLog)
{
    auto window = open_window({{"macos", {"Wi-Fi.zip"}}});
    window->show();
    const fs::path run_log = engine::workspace().logs / "2027-01-04_10-00-00.log";
    write_file(run_log, "\nServer Name: zt.example.org\n\nCOMPLETED.\n");
    window->upload_action().set_run_function([&window, run_log](LogSink*) -> std::optional<std::string> {
        window->upload_action().note_run_end(test_support::record_end([](auto& r) { r.end_completed(); }), run_log);
        return std::nullopt;
    });
    fill_details(*window);
    window->upload_button()->click();
    ASSERT_TRUE(wait_for_run_end(*window));
    const fs::path saved = workspace_.base() / "saved copy.log";

    const int status = test_support::run_script(*window, workspace_.base() / "script",
                                                "save-log " + saved.string() + "\nquit\n");

    EXPECT_EQ(status, 0);
    EXPECT_EQ(test_support::read_file(saved), "\nServer Name: zt.example.org\n\nCOMPLETED.\n");
    EXPECT_TRUE(window->log_view()->toPlainText().endsWith(
        QStringLiteral("The log was saved as ") + QDir::toNativeSeparators(QString::fromStdString(saved.string())) +
        QStringLiteral("\n")))
        << window->log_view()->toPlainText().toStdString();
}

TEST_F(WindowAccessTest, RunEndDialog_ReturnClosesAndOpensNoLog)
{
    const auto ending = engine::run_ending(
        test_support::record_end([](auto& r) { r.end_stopped("the smart-group creation", "Wi-Fi", "Answered 500."); }),
        engine::EndAdvice::window);
    ASSERT_TRUE(ending);
    int opened = 0;
    QWidget parent;
    parent.show();
    QPointer<RunEndDialog> dialog =
        new RunEndDialog(*ending, "/logs/run.log", [&opened](const QUrl&) { return ++opened > 0; }, &parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    QApplication::setActiveWindow(dialog);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), dialog->close_button());

    QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : dialog;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(focused, &press);
    QApplication::processEvents();
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
}

} // namespace
