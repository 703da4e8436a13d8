#include "modules/pinned_keys.h"

#include "common/ascii_case.h"
#include "modules/server_certificate.h"

#include <QSettings>
#include <QString>

namespace url_requests {

namespace {

QString key_of(const std::string& server)
{
    return QStringLiteral("PinnedKeys/") + QString::fromStdString(lower_ascii(server));
}

// Not copied: the value is made in place.
QSettings user_settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zenthora"),
                     QStringLiteral("Zenthora Uploader"));
}

} // namespace

PinnedKeys user_pinned_keys()
{
    return {[](const std::string& server) -> std::optional<std::string> {
                const QSettings settings = user_settings();
                const std::string pin = settings.value(key_of(server)).toString().toStdString();
                // A value that is no pin was not written here: it is not trusted, so the user is asked.
                if (!key_sha256_of_pin(pin))
                    return std::nullopt;
                return pin;
            },
            [](const std::string& server, const std::string& pin) {
                QSettings settings = user_settings();
                settings.setValue(key_of(server), QString::fromStdString(pin));
                settings.sync();
                return settings.status() == QSettings::NoError;
            }};
}

} // namespace url_requests
