/*
 * Collects the labels of zero-length fields in table order, then joins them into one line.
 */
#include "app/empty_details.h"

#include <QStringList>

QString empty_details_line(const engine::RunCredentials& typed)
{
    const std::pair<const char*, const std::string*> fields[] = {
        {"Server DNS", &typed.server_dns},
        {"Zenthora Administrator", &typed.admin_user},
        {"Zenthora Administrator Password", &typed.admin_password},
        {"API Token", &typed.api_token},
    };
    QStringList empty;
    for (const auto& [label, text] : fields) {
        // No trimming here: a field holding a single space counts as filled.
        if (text->empty())
            empty.push_back(QString::fromUtf8(label));
    }
    if (empty.isEmpty())
        return {};
    // Server and token empty give "Empty fields: Server DNS, API Token".
    return (empty.size() == 1 ? QStringLiteral("Empty field: ") : QStringLiteral("Empty fields: ")) +
           empty.join(QStringLiteral(", "));
}
