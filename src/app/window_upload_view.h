// The window as the Upload action sees it: the window's own widgets, handed over one by one, so
// that the action and this view never need the window itself.
#pragma once

#include "app/pack_tab.h"
#include "app/upload_view.h"

#include <vector>

class QLineEdit;
class QPushButton;

class WindowUploadView : public UploadView {
public:
    struct Widgets {
        const std::vector<PackTab>* tabs = nullptr;
        QLineEdit* server_dns = nullptr;
        QLineEdit* api_token = nullptr;
        QLineEdit* admin_user = nullptr;
        QLineEdit* admin_password = nullptr;
        QPushButton* upload = nullptr;
        QProgressBar* progress = nullptr;
        RunStatusLine* status = nullptr;
        QPlainTextEdit* log_view = nullptr;
        QWidget* window = nullptr;
    };

    explicit WindowUploadView(const Widgets& widgets) : widgets_(widgets) {}

    std::vector<CheckedPacks> checked_packs() const override;
    engine::RunCredentials typed_details() const override;
    void set_upload_enabled(bool enabled) override;
    QProgressBar& progress_bar() override;
    RunStatusLine& status_line() override;
    void write_window_line(const QString& text) override;
    QPlainTextEdit* run_log_view() override;
    QWidget* dialog_parent() override;

private:
    Widgets widgets_;
};
