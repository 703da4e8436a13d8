#include "app/main_window.h"

#include "app/compact_tabs.h"
#include "app/log_view.h"
#include "app/log_view_menu.h"
#include "app/log_view_text.h"
#include "app/program_icon.h"
#include "app/remembered_details.h"
#include "app/tk_entry.h"
#include "app/tk_tab_item.h"
#include "app/run_status_line.h"
#include "app/upload.h"
#include "app/window_accessibility.h"
#include "app/window_upload_view.h"
#include "common/json_members.h"
#include "common/path_text.h"
#include "engine/engine.h"
#include "modules/zenthora_admin.h"
#include "platform/secret_store.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

constexpr int window_width = 1050;
constexpr int window_minimum_height = 400;
constexpr int image_padding = 20;
constexpr int button_padding_x = 20;
constexpr int combo_padding_x = 10;
constexpr int status_padding_x = 10;
constexpr int log_columns = 80;
constexpr int log_lines = 24;

struct StartupInputs {
    PackLists packs;
    std::vector<Json> recent_servers;
};

// Read in the order of start-up: the pack lists first, then the recent servers.
StartupInputs read_startup_inputs()
{
    StartupInputs inputs;
    for (const auto& [label, key] : MainWindow::categories())
        inputs.packs[key] = engine::cached_files(key);
    inputs.recent_servers = zenthora_admin::user_server_list();
    return inputs;
}

// A recent server's address or name as the list shows it: a number as its digits.
QString text_of(const Json& record, std::string_view key)
{
    const Json& value = member(record, key);
    if (value.is_null())
        return {};
    // dump() would put quotes around a string, so only other values go through it: the number 42
    // becomes "42".
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

// A widget with padding around it, as a layout of its own: a hidden widget takes no room.
QHBoxLayout* padded(QWidget* widget, int horizontal, int vertical)
{
    // Made without a parent; the layout it is added to with addLayout() takes it over.
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    layout->addWidget(widget);
    return layout;
}

QWidget* new_row_frame(QWidget* parent)
{
    auto* frame = new QWidget(parent);
    // fill_recent_servers() casts this layout back to QHBoxLayout, so the type has to stay the
    // same.
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return frame;
}

} // namespace

// The order here is the order in which packs are read and tabs appear. The first text is the tab's
// label, the second the key into PackLists.
const std::vector<std::pair<QString, std::string>>& MainWindow::categories()
{
    static const std::vector<std::pair<QString, std::string>> table = {
        {QStringLiteral("macOS"), "macos"},     {QStringLiteral("Windows"), "windows"},
        {QStringLiteral("Android"), "android"}, {QStringLiteral("iOS"), "ios"},
        {QStringLiteral("tvOS"), "tvos"},       {QStringLiteral("Reports"), "reports"},
    };
    return table;
}

MainWindow::MainWindow(QWidget* parent) : QWidget(parent)
{
    const StartupInputs inputs = read_startup_inputs();
    install_window_accessibility();
    build_window();
    set_up_remembered_details(nullptr);
    fill_recent_servers(inputs.recent_servers);
    build_tabs(inputs.packs);
    set_keyboard_path();
    write_welcome_lines();
    size_to_log_view();
}

MainWindow::MainWindow(const PackLists& packs, const std::vector<Json>& recent_servers, QWidget* parent,
                       std::unique_ptr<platform::SecretStore> store)
    : QWidget(parent)
{
    install_window_accessibility();
    build_window();
    set_up_remembered_details(std::move(store));
    fill_recent_servers(recent_servers);
    build_tabs(packs);
    set_keyboard_path();
    write_welcome_lines();
    size_to_log_view();
}

// Defined here, where UploadAction and WindowUploadView are complete types, as deleting them
// through unique_ptr requires.
MainWindow::~MainWindow() = default;

void MainWindow::log_item(const QString& text)
{
    append_to_log_view(log_view_, text);
}

void MainWindow::select_all()
{
    // The tab bar's index serves as an index into tabs_ because build_tabs() adds to both in step.
    // Without tabs it is -1 and there is nothing to tick.
    const int shown = tab_control_->currentIndex();
    if (shown < 0 || static_cast<std::size_t>(shown) >= tabs_.size())
        return;
    QTreeWidget* tree = tabs_[static_cast<std::size_t>(shown)].tree;
    bool any_checked = false;
    for (int row = 0; row < tree->topLevelItemCount(); ++row)
        any_checked = any_checked || tree->topLevelItem(row)->checkState(0) == Qt::Checked;
    // One ticked row is enough to clear the whole tab: with 1 of 5 ticked, the first press clears
    // that one and the second ticks all 5. Tabs not in front keep their ticks.
    const Qt::CheckState state = any_checked ? Qt::Unchecked : Qt::Checked;
    for (int row = 0; row < tree->topLevelItemCount(); ++row)
        tree->topLevelItem(row)->setCheckState(0, state);
}

void MainWindow::set_admin_entry()
{
    if (!recent_servers_)
        return;
    const QStringList pieces = recent_servers_->currentText().split(QStringLiteral(" - "));
    server_dns_->clear();
    admin_name_->clear();
    server_dns_->setText(pieces.value(0));
    admin_name_->setText(pieces.value(1));
    remembered_->fill_from_store();
}

void MainWindow::upload_pressed()
{
    upload_->ok_pressed();
    // Away from the buttons, so that the next Space or Return does not press one again.
    log_view_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open, so the upload action can refuse the close.
    if (upload_->close_requested())
        event->accept();
    else
        event->ignore();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing a window clears the mark, which otherwise only a Tab or a shortcut sets.
    setAttribute(Qt::WA_KeyboardFocusChange);
}

void MainWindow::build_window()
{
    setWindowTitle(QStringLiteral("Zenthora Collection Packs"));
    setWindowIcon(program_icon());
    setFixedWidth(window_width);
    setMinimumHeight(window_minimum_height);

    auto* window_layout = new QVBoxLayout(this);
    window_layout->setContentsMargins(0, 0, 0, 0);
    window_layout->setSpacing(0);

    band_ = new QWidget(this);
    auto* band_layout = new QHBoxLayout(band_);
    band_layout->setContentsMargins(0, 0, 0, 0);
    band_layout->setSpacing(0);
    band_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    build_left_column(band_);
    tab_control_ = new QTabWidget(band_);
    // Every tab's label shown in full, rather than behind scroll arrows; the trees inside keep
    // their own width.
    tab_control_->setUsesScrollButtons(false);
    band_layout->addWidget(tab_control_, 0, Qt::AlignVCenter);
    build_form(band_);

    status_line_ = new RunStatusLine(this);

    log_view_ = new LogView(this);
    log_view_->setAccessibleName(QStringLiteral("Log"));
    log_view_->setTabChangesFocus(true);
    log_view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log_view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    window_layout->addWidget(band_, 0, Qt::AlignHCenter);
    window_layout->addLayout(padded(status_line_, status_padding_x, 0));
    window_layout->addWidget(log_view_, 1);

    log_menu_ = new LogViewMenu(log_view_, [] { return engine::workspace().logs; });

    // It writes the run's lines into the log view, so it comes after it.
    WindowUploadView::Widgets widgets;
    widgets.tabs = &tabs_;
    widgets.server_dns = server_dns_;
    widgets.api_token = api_token_;
    widgets.admin_user = admin_name_;
    widgets.admin_password = admin_password_;
    widgets.upload = upload_button_;
    widgets.progress = busy_indicator_;
    widgets.status = status_line_;
    widgets.log_view = log_view_;
    widgets.window = this;
    upload_view_ = std::make_unique<WindowUploadView>(widgets);
    upload_ = std::make_unique<UploadAction>(*upload_view_);
    log_menu_->set_run_log([this] { return upload_->last_run_log(); });
}

void MainWindow::build_left_column(QWidget* band)
{
    auto* column = new QWidget(band);
    left_column_ = new QVBoxLayout(column);
    left_column_->setContentsMargins(0, 0, 0, 0);
    left_column_->setSpacing(0);

    // Without its image the window still opens; the column then starts with the buttons.
    const QPixmap picture(path_to_qstring(engine::get_media_path()));
    if (!picture.isNull()) {
        image_ = new QLabel(column);
        image_->setPixmap(picture);
        image_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        image_->setAccessibleName(QStringLiteral("Zenthora Admin logo"));
        left_column_->addLayout(padded(image_, image_padding, image_padding));
    }

    upload_button_ = new QPushButton(QStringLiteral("Upload"), column);
    select_all_button_ = new QPushButton(QStringLiteral("Select/Deselect All"), column);
    busy_indicator_ = new QProgressBar(column);
    busy_indicator_->setRange(0, 100);
    busy_indicator_->setValue(0);
    busy_indicator_->setTextVisible(false);
    mark_as_busy_indicator(*busy_indicator_);
    busy_indicator_->hide();

    left_column_->addLayout(padded(upload_button_, button_padding_x, 0));
    left_column_->addLayout(padded(select_all_button_, button_padding_x, 0));
    left_column_->addLayout(padded(busy_indicator_, button_padding_x, 0));
    left_column_->addStretch(1);
    cap_busy_indicator_width();

    connect(upload_button_, &QPushButton::clicked, this, &MainWindow::upload_pressed);
    connect(select_all_button_, &QPushButton::clicked, this, &MainWindow::select_all);

    static_cast<QHBoxLayout*>(band->layout())->addWidget(column, 0, Qt::AlignTop | Qt::AlignLeft);
}

void MainWindow::build_form(QWidget* band)
{
    auto* column = new QWidget(band);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    recent_server_row_ = new_row_frame(column);
    rows->addWidget(recent_server_row_, 0, Qt::AlignHCenter);

    struct Field {
        const char* label;
        bool hidden;
        QLineEdit** entry;
    };
    const Field fields[] = {
        {"Server DNS:", false, &server_dns_},
        {"Zenthora Administrator:", false, &admin_name_},
        {"Zenthora Administrator Password:", true, &admin_password_},
        {"API Token:", true, &api_token_},
    };
    for (const Field& field : fields) {
        QWidget* frame = new_row_frame(column);
        *field.entry = TkEntry(frame, QString::fromUtf8(field.label), field.hidden).enter_and_pack();
        rows->addWidget(frame, 0, Qt::AlignHCenter);
    }
    build_remember_row(column, rows);

    static_cast<QHBoxLayout*>(band->layout())->addWidget(column, 0, Qt::AlignVCenter);
}

// Below the fields it is about, off until the user ticks it or a kept pair fills the form.
void MainWindow::build_remember_row(QWidget* column, QVBoxLayout* rows)
{
    QWidget* frame = new_row_frame(column);
    auto* layout = static_cast<QHBoxLayout*>(frame->layout());
    remember_box_ = new QCheckBox(RememberedDetails::remember_label, frame);
    forget_button_ = new QPushButton(RememberedDetails::forget_label, frame);
    // Read out of its row, "Forget" alone would not say what it forgets.
    forget_button_->setAccessibleName(QStringLiteral("Forget the remembered token and password"));
    layout->addWidget(remember_box_);
    layout->addSpacing(combo_padding_x);
    layout->addWidget(forget_button_);
    rows->addWidget(frame, 0, Qt::AlignHCenter);
}

void MainWindow::set_up_remembered_details(std::unique_ptr<platform::SecretStore> store)
{
    secret_store_ = store ? std::move(store) : platform::system_secret_store();
    RememberedDetails::Widgets widgets;
    widgets.server_dns = server_dns_;
    widgets.admin_user = admin_name_;
    widgets.admin_password = admin_password_;
    widgets.api_token = api_token_;
    widgets.remember = remember_box_;
    widgets.forget = forget_button_;
    remembered_ = std::make_unique<RememberedDetails>(widgets, *secret_store_,
                                                      [this](const QString& line) { log_item(line); });
    upload_->set_credentials_accepted(
        [this](const engine::RunCredentials& details) { remembered_->credentials_accepted(details); });
}

void MainWindow::fill_recent_servers(const std::vector<Json>& recent_servers)
{
    if (recent_servers.empty())
        return;
    recent_servers_ = new QComboBox(recent_server_row_);
    recent_servers_->setEditable(true);
    // What the user types stays out of the list: only a server the Admin application recorded
    // can be picked to fill the form.
    recent_servers_->setInsertPolicy(QComboBox::NoInsert);
    for (const Json& record : recent_servers)
        recent_servers_->addItem(text_of(record, "rsAddr") + QStringLiteral(" - ") + text_of(record, "rsName"));
    recent_servers_->setCurrentIndex(0);
    recent_servers_->lineEdit()->setCursorPosition(0);
    recent_servers_->setFixedWidth(TkEntry::field_width(recent_servers_));

    auto* layout = static_cast<QHBoxLayout*>(recent_server_row_->layout());
    QLabel* label = TkEntry::make_row_label(QStringLiteral("Please enter server details:"), recent_server_row_);
    label->setBuddy(recent_servers_);
    recent_servers_->setAccessibleName(QStringLiteral("Recent servers"));
    layout->addWidget(label);
    layout->addSpacing(combo_padding_x);
    layout->addWidget(recent_servers_, 0, Qt::AlignVCenter);
    layout->addSpacing(combo_padding_x);

    set_admin_entry();
    // Picking from the list copies again, and so does Return after typing: the form then holds
    // the server the box shows, which is the one the run will use.
    connect(recent_servers_, &QComboBox::activated, this, &MainWindow::set_admin_entry);
    connect(recent_servers_->lineEdit(), &QLineEdit::returnPressed, this, &MainWindow::set_admin_entry);
}

void MainWindow::build_tabs(const PackLists& packs)
{
    for (const auto& [label, key] : categories()) {
        const auto found = packs.find(key);
        // A category that is absent or has no packs gets no tab, so positions in tabs_ can differ
        // from those in categories().
        if (found == packs.end() || found->second.empty())
            continue;
        Tab tab{label, key, found->second, nullptr};
        tab.tree = TkTabItem(tab_control_, label, tab.names).add_tab();
        // Follows add_tab() directly, which keeps tabs_ in the order of the tab bar for
        // select_all().
        tabs_.push_back(std::move(tab));
    }
    // The band holds the left column, the tabs and the form; the tabs get what the others leave.
    QLayout* band = band_->layout();
    // Item 0 is the left column and item 2 the form. If they want 250 and 400 pixels, the tabs get
    // 1050 - 250 - 400 = 400.
    const int room = window_width - band->itemAt(0)->sizeHint().width() - band->itemAt(2)->sizeHint().width();
    show_every_tab(*tab_control_, room);
}

// Tab goes the way the work goes: the packs, the server, the details, Upload; then Select/
// Deselect All, the log view and the tab bar. Only the tree of the tab shown takes focus.
void MainWindow::set_keyboard_path()
{
    std::vector<QWidget*> path;
    for (const Tab& tab : tabs_)
        path.push_back(tab.tree);
    if (recent_servers_)
        path.push_back(recent_servers_);
    for (QLineEdit* entry : {server_dns_, admin_name_, admin_password_, api_token_}) {
        path.push_back(entry);
        connect(entry, &QLineEdit::returnPressed, upload_button_, &QPushButton::click);
    }
    path.insert(path.end(), {remember_box_, forget_button_, upload_button_, select_all_button_, log_view_, tab_control_});
    for (std::size_t index = 1; index < path.size(); ++index)
        setTabOrder(path[index - 1], path[index]);
    // The work starts at the packs.
    path.front()->setFocus(Qt::OtherFocusReason);
}

// Whatever its style makes of its natural width (367 pixels under the Windows style), the
// indicator stays within the column the buttons make: wider, it would widen the column and push
// the form's labels onto their fields.
void MainWindow::cap_busy_indicator_width()
{
    const int column = left_column_->sizeHint().width(); // the indicator is hidden: not counted
    busy_indicator_->setMaximumWidth(std::max(0, column - 2 * button_padding_x));
    busy_indicator_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void MainWindow::write_welcome_lines()
{
    // log_item() adds a line break of its own, so a text ending in one leaves a blank line after
    // it.
    log_item(QStringLiteral("Welcome to Zenthora\n"));
    log_item(QStringLiteral("Please Update Model before clicking \"Upload\"\n"));
    log_item(QStringLiteral("The tool will try and handle server timeouts"));
    log_item(QStringLiteral("If you can avoid Updating the Model whilst running the tool, please do so\n"));
}

// The log view's natural size is 80 characters by 24 lines; with the band above it, that
// gives the opening height.
void MainWindow::size_to_log_view()
{
    const QFontMetrics metrics = log_view_->fontMetrics();
    // The frame and the document margin count on both sides: a frame of 1 and a margin of 4 make 2
    // + 8 = 10 pixels.
    const int chrome = 2 * log_view_->frameWidth() + 2 * static_cast<int>(log_view_->document()->documentMargin());
    // With a line spacing of 16 and 10 pixels of chrome this is 16 * 24 + 10 = 394.
    const int log_height = metrics.lineSpacing() * log_lines + chrome;
    // Capped at the window's fixed width, so that a wide font cannot demand more room than the
    // window has.
    log_view_->setMinimumWidth(std::min(window_width, metrics.horizontalAdvance(QLatin1Char('0')) * log_columns + chrome));
    // The band's height is known only once the tabs and the form are filled, which is why this
    // step comes last. The result is never below the minimum height.
    resize(window_width, std::max(window_minimum_height, band_->sizeHint().height() + log_height));
}
