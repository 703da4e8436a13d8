#include "app/remembered_details.h"

#include "common/ascii_case.h"
#include "common/trace.h"
#include "common/visible_text.h"
#include "platform/kept_secrets.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

const QString RememberedDetails::remember_label = QStringLiteral("Remember the token and password on this computer");
const QString RememberedDetails::forget_label = QStringLiteral("Forget");

RememberedDetails::RememberedDetails(const Widgets& widgets, platform::SecretStore& store, LineWriter write_line,
                                     QObject* parent)
    : QObject(parent), widgets_(widgets), store_(store), write_line_(std::move(write_line))
{
    // clicked, not toggled: the box set from the store does not forget anything.
    connect(widgets_.remember, &QCheckBox::clicked, this, &RememberedDetails::remember_clicked);
    connect(widgets_.forget, &QPushButton::clicked, this, &RememberedDetails::forget);
    // Return also presses Upload: connected before that, the form is filled first.
    for (QLineEdit* entry : {widgets_.server_dns, widgets_.admin_user}) {
        connect(entry, &QLineEdit::returnPressed, this, &RememberedDetails::fill_from_store);
        connect(entry, &QLineEdit::editingFinished, this, &RememberedDetails::fill_from_store);
    }
}

void RememberedDetails::fill_from_store()
{
    const std::string server = widgets_.server_dns->text().toStdString();
    const std::string user = widgets_.admin_user->text().toStdString();
    if (filled_ && equal_ignoring_ascii_case(filled_->server, server) && filled_->user == user)
        return;

    std::optional<platform::KeptSecrets> kept;
    if (!server.empty() && !user.empty()) {
        const platform::FoundSecrets found = platform::find_kept_secrets(store_, server, user);
        // Only a user who asks the store for something is told that it cannot be had.
        if (!found.unavailable.empty())
            trace("The system's secure store could not be asked: " + found.unavailable);
        kept = found.secrets;
    }

    if (!kept) {
        // What was filled for another pair goes, unless the user has typed over it since.
        if (filled_) {
            if (widgets_.admin_password->text() == filled_->password)
                widgets_.admin_password->clear();
            if (widgets_.api_token->text() == filled_->token)
                widgets_.api_token->clear();
            filled_.reset();
        }
        return;
    }
    const QString password = QString::fromStdString(kept->admin_password);
    const QString token = QString::fromStdString(kept->api_token);
    widgets_.admin_password->setText(password);
    widgets_.api_token->setText(token);
    widgets_.remember->setChecked(true);
    filled_ = Filled{server, user, password, token};
    write_line_(QStringLiteral("The token and password kept on this computer for ") + who(server, user) +
                QStringLiteral(" are filled in."));
}

void RememberedDetails::credentials_accepted(const engine::RunCredentials& details)
{
    if (!widgets_.remember->isChecked())
        return;
    const std::string problem = platform::keep_secrets(store_, details.server_dns, details.admin_user,
                                                       {details.api_token, details.admin_password});
    if (!problem.empty()) {
        say_unavailable(problem);
        return;
    }
    write_line_(QStringLiteral("The token and password for ") + who(details.server_dns, details.admin_user) +
                QStringLiteral(" are kept in this computer's secure store; Forget removes them."));
}

void RememberedDetails::forget()
{
    const std::string server = widgets_.server_dns->text().toStdString();
    const std::string user = widgets_.admin_user->text().toStdString();
    widgets_.remember->setChecked(false);
    if (server.empty() || user.empty()) {
        write_line_(QStringLiteral("Fill in the server and the Zenthora Administrator whose token and password "
                                   "should be forgotten, then press Forget again."));
        return;
    }
    const std::string problem = platform::forget_secrets(store_, server, user);
    if (!problem.empty()) {
        say_unavailable(problem);
        return;
    }
    filled_.reset();
    write_line_(QStringLiteral("This computer no longer keeps a token and password for ") + who(server, user) +
                QStringLiteral("."));
}

void RememberedDetails::remember_clicked(bool ticked)
{
    if (!ticked)
        forget();
}

void RememberedDetails::say_unavailable(const std::string& problem)
{
    if (unavailable_said_)
        return;
    unavailable_said_ = true;
    write_line_(QStringLiteral("The token and password cannot be remembered: this computer's secure store could "
                               "not be used (") +
                QString::fromStdString(problem) + QStringLiteral("). Type them for each run."));
}

QString RememberedDetails::who(const std::string& server, const std::string& user) const
{
    return QString::fromStdString(visible_text(user)) + QStringLiteral(" on ") +
           QString::fromStdString(visible_text(server));
}
