/*
 * Answers each call of the upload action straight from the window's widgets and keeps no copy of
 * their contents, so a call sees the tabs and fields as they are at that moment. The widgets and
 * the tab list belong to others: the pointers must be set and must outlive this view.
 */
#include "app/window_upload_view.h"

#include "app/log_view_text.h"

#include <QLineEdit>
#include <QPushButton>

std::vector<UploadView::CheckedPacks> WindowUploadView::checked_packs() const
{
    std::vector<CheckedPacks> packs;
    for (const PackTab& tab : *widgets_.tabs)
        packs.push_back({tab.key, tab.label, checked_names(tab)});
    return packs;
}

// Blanks at either end belong to the fields.
engine::RunCredentials WindowUploadView::typed_details() const
{
    engine::RunCredentials typed;
    // toStdString gives UTF-8 whatever the local code page.
    typed.server_dns = widgets_.server_dns->text().toStdString();
    typed.api_token = widgets_.api_token->text().toStdString();
    typed.admin_user = widgets_.admin_user->text().toStdString();
    typed.admin_password = widgets_.admin_password->text().toStdString();
    return typed;
}

void WindowUploadView::set_upload_enabled(bool enabled)
{
    widgets_.upload->setEnabled(enabled);
}

QProgressBar& WindowUploadView::progress_bar()
{
    return *widgets_.progress;
}

RunStatusLine& WindowUploadView::status_line()
{
    return *widgets_.status;
}

void WindowUploadView::write_window_line(const QString& text)
{
    // The same widget that run_log_view hands out, so the window's lines and the run's share one
    // log.
    append_to_log_view(widgets_.log_view, text);
}

QPlainTextEdit* WindowUploadView::run_log_view()
{
    return widgets_.log_view;
}

QWidget* WindowUploadView::dialog_parent()
{
    return widgets_.window;
}
