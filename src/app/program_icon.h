// The program's icon at every size it is drawn in (the window's title bar, the task bar, the
// task switcher), compiled into the program so that the window has it wherever it runs; the
// Windows programs carry the same drawing in their resources (resources/icon).
#pragma once

#include <QIcon>

QIcon program_icon();
