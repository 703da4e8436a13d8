#include "app/compact_tabs.h"

#include <QFont>
#include <QTabBar>
#include <QTabWidget>

namespace {

// Smaller than this, a tab's label is hard to read: the bar is left wider than the room.
constexpr double smallest_point_size = 7.0;

} // namespace

void show_every_tab(QTabWidget& tabs, int room)
{
    tabs.setUsesScrollButtons(false);
    QTabBar* bar = tabs.tabBar();
    QFont font = bar->font();
    while (bar->sizeHint().width() > room && font.pointSizeF() - 0.5 >= smallest_point_size) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        bar->setFont(font);
    }
}
