#include "app/run_status_line.h"

#include "common/visible_text.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QtGlobal>

namespace {

constexpr int clock_interval_ms = 1000;

} // namespace

const QString RunStatusLine::accessible_name = QStringLiteral("Run status");

RunStatusLine::RunStatusLine(QWidget* parent) : QLabel(parent)
{
    setAccessibleName(accessible_name);
    setTextFormat(Qt::PlainText);
    // Any width the window gives it; the text is elided in the middle to fit, whole in its tooltip.
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    clock_.setInterval(clock_interval_ms);
    connect(&clock_, &QTimer::timeout, this, &RunStatusLine::refresh);
    hide();
}

void RunStatusLine::run_started()
{
    ended_ = false;
    position_ = engine::RunPosition{};
    position_.step = "Starting the upload";
    position_.since = std::chrono::steady_clock::now();
    show();
    refresh();
    clock_.start();
}

void RunStatusLine::show_position(const engine::RunPosition& position)
{
    if (ended_)
        return;
    position_ = position;
    refresh();
}

void RunStatusLine::show_end(const QString& summary)
{
    clock_.stop();
    ended_ = true;
    show();
    show_text(summary);
    announce(summary);
}

void RunStatusLine::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    show_text(text_);
}

void RunStatusLine::refresh()
{
    // Names from the packs and the server reach the line: shown, never obeyed.
    show_text(QString::fromStdString(
        visible_line(engine::position_text(position_, std::chrono::steady_clock::now()))));
}

void RunStatusLine::show_text(const QString& text)
{
    const bool changed = text != text_;
    text_ = text;
    // Both ends stay readable: the step in front, what is sent and the wait behind.
    setText(fontMetrics().elidedText(text, Qt::ElideMiddle, qMax(0, contentsRect().width())));
    setToolTip(text);
    if (changed)
        setAccessibleDescription(text);
}

// The end of a run is said at once, even to a user whose screen reader is elsewhere: an
// announcement where the toolkit has one, otherwise an alert from the line whose description
// has just become the summary.
void RunStatusLine::announce(const QString& text)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent announcement(this, text);
    announcement.setPoliteness(QAccessible::AnnouncementPoliteness::Assertive);
    QAccessible::updateAccessibility(&announcement);
#else
    Q_UNUSED(text);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
#endif
    Q_EMIT announced(text);
}
