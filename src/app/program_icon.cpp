#include "app/program_icon.h"

#include <QString>

QIcon program_icon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 256})
        icon.addFile(QStringLiteral(":/icon/zenthora-uploader-%1.png").arg(size), QSize(size, size));
    return icon;
}
