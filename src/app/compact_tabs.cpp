#include "app/compact_tabs.h"

#include <QProxyStyle>
#include <QTabBar>
#include <QTabWidget>

namespace {

class CompactTabStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_TabBarTabHSpace ? value / 2 : value;
    }
};

} // namespace

void show_every_tab(QTabWidget& tabs)
{
    tabs.setUsesScrollButtons(false);
    QTabBar* bar = tabs.tabBar();
    // A widget does not own the style it is given: the bar does, as its parent.
    auto* style = new CompactTabStyle;
    style->setParent(bar);
    bar->setStyle(style);
}
