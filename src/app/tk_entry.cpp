#include "app/tk_entry.h"

#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

namespace {

constexpr int label_characters = 30;
constexpr int field_characters = 20;
constexpr int field_padding_x = 10;
constexpr int label_padding_y = 10;

QHBoxLayout* row_layout_of(QWidget* frame)
{
    // A widget holds one layout, so a further call for the same frame must add to the existing
    // one.
    if (auto* layout = qobject_cast<QHBoxLayout*>(frame->layout()))
        return layout;
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// Character widths count the digit zero, as text-field widths conventionally do.
int characters_wide(const QFontMetrics& metrics, int characters)
{
    // If a zero is 8 pixels wide, 20 characters give 160 pixels, and field_width() then returns
    // 172.
    return metrics.horizontalAdvance(QLatin1Char('0')) * characters;
}

} // namespace

TkEntry::TkEntry(QWidget* frame, const QString& label_text, bool hidden)
    : frame_(frame), label_text_(label_text), hidden_(hidden)
{
}

QLineEdit* TkEntry::enter_and_pack()
{
    auto* entry = new QLineEdit(frame_);
    if (hidden_) {
        entry->setEchoMode(QLineEdit::Password);
        // Every style has its own mask character; the form shows "*".
        entry->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    }
    entry->setFixedWidth(field_width(entry));

    QHBoxLayout* layout = row_layout_of(frame_);
    QLabel* label = make_row_label(label_text_, frame_);
    // The label names the field, to accessibility tools too.
    label->setBuddy(entry);
    layout->addWidget(label);
    layout->addSpacing(field_padding_x);
    layout->addWidget(entry, 0, Qt::AlignVCenter);
    layout->addSpacing(field_padding_x);
    return entry;
}

QLabel* TkEntry::make_row_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(QFont(QStringLiteral("Helvetica"), 13));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setContentsMargins(0, label_padding_y, 0, label_padding_y);
    // Must come after setFont(), because the width is measured in the label's own font.
    label->setFixedWidth(characters_wide(QFontMetrics(label->font()), label_characters));
    return label;
}

int TkEntry::field_width(const QWidget* field)
{
    // Room for the frame and the inner margins on both sides of the text.
    constexpr int frame_and_margins = 12;
    return characters_wide(field->fontMetrics(), field_characters) + frame_and_margins;
}
