// Registry value names compare without regard to case on Windows: "LastServerAddr" written by
// one release of the Admin application is the "lastServerAddr" another reads.
#include "platform/platform.h"

#include <QString>

namespace platform {

bool RegistryNameLess::operator()(std::string_view left, std::string_view right) const
{
    const QString left_name = QString::fromUtf8(left.data(), static_cast<qsizetype>(left.size()));
    const QString right_name = QString::fromUtf8(right.data(), static_cast<qsizetype>(right.size()));
    return left_name.compare(right_name, Qt::CaseInsensitive) < 0;
}

} // namespace platform
