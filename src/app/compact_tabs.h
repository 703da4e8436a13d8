// A tab control whose every tab label is in view. With all six categories, the tab bar at the
// platform's font is wider than the room the window's fixed width leaves beside the form; the
// bar's font is then made smaller, half a point at a time, until it fits. The bar keeps the
// platform's own look.
#pragma once

class QTabWidget;

void show_every_tab(QTabWidget& tabs, int room);
