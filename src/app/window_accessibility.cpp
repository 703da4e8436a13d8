/*
 * Gives Qt one accessibility factory for two widgets: it knows the main window by its class name
 * and the busy indicator by the object name that mark_as_busy_indicator sets. The indicator's busy
 * state is worked out from its visibility whenever it is queried, so set_busy changes the
 * visibility first and announces the change after.
 */
#include "app/window_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QProgressBar>
#include <QString>

namespace {

const QString busy_indicator_name = QStringLiteral("busy_indicator");
const QString main_window_class = QStringLiteral("MainWindow");

// A progress bar that measures nothing, only shows that a run goes on: busy while it is shown.
class BusyIndicatorAccessible : public QAccessibleWidget {
public:
    explicit BusyIndicatorAccessible(QWidget* indicator) : QAccessibleWidget(indicator, QAccessible::ProgressBar) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = widget()->isVisible();
        return state;
    }
};

QAccessibleInterface* window_interface(const QString& class_name, QObject* object)
{
    if (object == nullptr || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (class_name == main_window_class)
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (qobject_cast<QProgressBar*>(widget) && widget->objectName() == busy_indicator_name)
        return new BusyIndicatorAccessible(widget);
    // Null leaves the object to Qt's other factories and its built-in interfaces.
    return nullptr;
}

} // namespace

void install_window_accessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(window_interface);
        return true;
    }();
    (void)installed;
}

void mark_as_busy_indicator(QProgressBar& indicator)
{
    // window_interface matches this name, so it must be set before the indicator's interface is
    // first requested.
    indicator.setObjectName(busy_indicator_name);
    indicator.setAccessibleName(QStringLiteral("Upload in progress"));
}

void set_busy(QProgressBar& indicator, bool busy)
{
    indicator.setVisible(busy);
    // A set flag here means that the state changed, not what it became, so busy is true on hiding
    // too; the new value comes from BusyIndicatorAccessible::state().
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent event(&indicator, changed);
    QAccessible::updateAccessibility(&event);
}
