/*
 * Builds the application icon from ten bundled PNG sizes, 16 to 256 pixels.
 */
#include "views/app_icon.h"

QIcon makeAppIcon()
{
    QIcon icon;
    for (int size : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256})
        icon.addFile(QStringLiteral(":/icons/png/morvak_%1.png").arg(size), QSize(size, size), QIcon::Normal,
                     QIcon::Off);
    return icon;
}
