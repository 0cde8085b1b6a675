#pragma once

#include <QIcon>

// The program's icon with all ten compiled-in sizes, 16 to 256 pixels.
QIcon makeAppIcon();
