// A tab control whose every tab label is in view. Six category tabs with the platform's own tab
// padding are wider than the room the window's fixed width leaves beside the form, so their
// padding is halved; the tab bar's look stays the platform's.
#pragma once

class QTabWidget;

void show_every_tab(QTabWidget& tabs);
