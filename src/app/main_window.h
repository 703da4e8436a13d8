// The main window: the pack tabs, the server-detail form with the recent servers, the Upload
// and Select/Deselect All buttons, the hidden busy indicator and the log view.
#pragma once

#include "app/log_view.h"
#include "app/pack_tab.h"
#include "common/json.h"
#include "platform/secret_store.h"

#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QVBoxLayout;
class LogViewMenu;
class RunStatusLine;
class RememberedDetails;

class UploadAction;
class UploadView;

// Pack names by category key, as cached_files lists them.
using PackLists = std::map<std::string, std::vector<std::string>>;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    using Tab = PackTab;

    // The pack categories in the order their tabs are created: label and key.
    static const std::vector<std::pair<QString, std::string>>& categories();

    // Start-up: reads the pack cache and the recent servers and builds the window.
    explicit MainWindow(QWidget* parent = nullptr);
    // Builds the window from lists already read; the secrets are kept in store (none: the
    // system's).
    MainWindow(const PackLists& packs, const std::vector<Json>& recent_servers, QWidget* parent = nullptr,
               std::unique_ptr<platform::SecretStore> store = nullptr);
    ~MainWindow() override;

    // The tabs that exist (categories with packs), in creation order.
    const std::vector<Tab>& tabs() const { return tabs_; }

    QLineEdit* server_dns_entry() const { return server_dns_; }
    QLineEdit* admin_entry() const { return admin_name_; }
    QLineEdit* password_entry() const { return admin_password_; }
    QLineEdit* token_entry() const { return api_token_; }
    QComboBox* recent_servers() const { return recent_servers_; } // nullptr without recent servers
    QCheckBox* remember_box() const { return remember_box_; }
    QPushButton* forget_button() const { return forget_button_; }
    RememberedDetails& remembered_details() const { return *remembered_; }
    QTabWidget* tab_control() const { return tab_control_; }
    QPushButton* upload_button() const { return upload_button_; }
    QPushButton* select_all_button() const { return select_all_button_; }
    LogView* log_view() const { return log_view_; }
    // Hidden and at value 0 until a run shows it; it takes no room while hidden, and its place
    // in the left column (below the buttons, 20 pixels of horizontal padding) is already set.
    QProgressBar* busy_indicator() const { return busy_indicator_; }
    // Under the band, hidden until the first run: where the run is, then how it ended.
    RunStatusLine* status_line() const { return status_line_; }
    QLabel* image() const { return image_; } // nullptr without the image
    QVBoxLayout* left_column() const { return left_column_; }
    bool shows_image() const { return image_ != nullptr; }
    // What Upload does: staging, the run worker and the busy indicator.
    UploadAction& upload_action() const { return *upload_; }
    // The log view's context menu.
    LogViewMenu& log_menu() const { return *log_menu_; }

    // Appends text and a line break at the end of the log view (see append_to_log_view).
    void log_item(const QString& text);

public Q_SLOTS:
    void select_all();
    void set_admin_entry();

private Q_SLOTS:
    // The Upload button's action.
    void upload_pressed();

protected:
    // During a run, closing asks first (see UploadAction::close_requested).
    void closeEvent(QCloseEvent* event) override;
    // The focus is marked from the start, as after a Tab, so that a keyboard user sees where it is.
    void showEvent(QShowEvent* event) override;

private:
    void build_window();
    void build_left_column(QWidget* band);
    void build_form(QWidget* band);
    void build_remember_row(QWidget* column, QVBoxLayout* rows);
    void set_up_remembered_details(std::unique_ptr<platform::SecretStore> store);
    void fill_recent_servers(const std::vector<Json>& recent_servers);
    void build_tabs(const PackLists& packs);
    void set_keyboard_path();
    void cap_busy_indicator_width();
    void write_welcome_lines();
    void size_to_log_view();

    std::vector<Tab> tabs_;
    QLabel* image_ = nullptr;
    QTabWidget* tab_control_ = nullptr;
    QVBoxLayout* left_column_ = nullptr;
    QPushButton* upload_button_ = nullptr;
    QPushButton* select_all_button_ = nullptr;
    QProgressBar* busy_indicator_ = nullptr;
    QWidget* recent_server_row_ = nullptr;
    QComboBox* recent_servers_ = nullptr;
    QLineEdit* server_dns_ = nullptr;
    QLineEdit* admin_name_ = nullptr;
    QLineEdit* admin_password_ = nullptr;
    QLineEdit* api_token_ = nullptr;
    QCheckBox* remember_box_ = nullptr;
    QPushButton* forget_button_ = nullptr;
    LogView* log_view_ = nullptr;
    RunStatusLine* status_line_ = nullptr;
    QWidget* band_ = nullptr;
    LogViewMenu* log_menu_ = nullptr; // owned by the log view
    // The store outlives what fills the form from it.
    std::unique_ptr<platform::SecretStore> secret_store_;
    std::unique_ptr<RememberedDetails> remembered_;
    // What the Upload action sees of the window.
    std::unique_ptr<UploadView> upload_view_;
    // Last, so that it goes first: a run still going on ends before the widgets it writes to.
    std::unique_ptr<UploadAction> upload_;
};
