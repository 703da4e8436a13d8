// The check box "Remember the token and password on this computer" and its Forget button. When
// the server and the Admin user in the form match a pair kept in the system's store, the
// password and the token are filled in from it; once a run with the box ticked has passed the
// credential checks, its token and password are kept there; Forget, or unticking the box,
// removes them. Where no store can be had, the log says so once and the fields are typed as
// before. A secret never reaches the log view.
#pragma once

#include "engine/engine.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace platform {
class SecretStore;
}

class RememberedDetails : public QObject {
    Q_OBJECT

public:
    struct Widgets {
        QLineEdit* server_dns = nullptr;
        QLineEdit* admin_user = nullptr;
        QLineEdit* admin_password = nullptr;
        QLineEdit* api_token = nullptr;
        QCheckBox* remember = nullptr;
        QPushButton* forget = nullptr;
    };
    using LineWriter = std::function<void(const QString&)>;

    RememberedDetails(const Widgets& widgets, platform::SecretStore& store, LineWriter write_line,
                      QObject* parent = nullptr);

    static const QString remember_label;
    static const QString forget_label;

    // Fills the password and the token from the store for the server and user now in the form.
    // The pair filled for another server or user is taken out again when nothing is kept for
    // these, so that no secret goes to a server it was not kept for.
    void fill_from_store();
    // A run with these details has passed the credential checks: kept when the box is ticked.
    void credentials_accepted(const engine::RunCredentials& details);
    // Removes what is kept for the server and user in the form.
    void forget();

private:
    void remember_clicked(bool ticked);
    // Says once, for the life of the window, that no store could be had.
    void say_unavailable(const std::string& problem);
    QString who(const std::string& server, const std::string& user) const;

    Widgets widgets_;
    platform::SecretStore& store_;
    LineWriter write_line_;
    bool unavailable_said_ = false;
    // The server and user whose kept pair the fields show, as filled in; nothing once typed over.
    struct Filled {
        std::string server;
        std::string user;
        QString password;
        QString token;
    };
    std::optional<Filled> filled_;
};
