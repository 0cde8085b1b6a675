// Neutral bodies for the pages and flows that are not built yet, so the window links and runs. Whoever builds a
// page moves its group out of this file into app/main_window_<page>.cpp.

#include "app/main_window.h"

#include <QWidget>

