/*
 * Builds the whole dialog in its constructor from a run's ending and the path of its log;
 * afterwards only the log sentence changes. The path is kept as text, and an empty one stands for
 * a log that could not be kept: it selects the wording of that sentence and disables Open Log. A
 * click on Open Log goes to the opener passed in, and a refusal is written into the dialog instead
 * of raising another window.
 */
#include "app/run_end_dialog.h"

#include "common/path_text.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Wide enough for two sentences on a few lines, narrow enough to read them at a glance.
constexpr int text_width = 460;
constexpr int icon_size = 48;

QLabel* wrapped_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // The height of a wrapped label depends on its width, so a fixed width lets the layout settle
    // on one size.
    label->setFixedWidth(text_width);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

const QString RunEndDialog::open_log_text = QStringLiteral("Open Log");
const QString RunEndDialog::close_text = QStringLiteral("Close");

RunEndDialog::RunEndDialog(const engine::RunEnding& ending, const std::filesystem::path& log_file,
                           FileOpener open_file, QWidget* parent)
    : QDialog(parent), log_file_(log_file.empty() ? QString() : path_to_qstring(log_file)),
      open_file_(std::move(open_file))
{
    setWindowTitle(QString::fromStdString(ending.title));

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(icon_size, icon_size));
    icon->setAlignment(Qt::AlignTop);

    happened_ = wrapped_label(QString::fromStdString(ending.what_happened), this);
    // A copy, as the label's own font can't be changed in place; only the weight differs from the
    // other sentences.
    QFont bold = happened_->font();
    bold.setBold(true);
    happened_->setFont(bold);
    next_ = wrapped_label(QString::fromStdString(ending.what_next), this);
    log_line_ = wrapped_label(log_file_.isEmpty() ? QStringLiteral("The log of this run could not be kept.")
                                                  : QStringLiteral("Log of this run: ") + log_file_,
                              this);

    auto* sentences = new QVBoxLayout;
    sentences->addWidget(happened_);
    sentences->addWidget(next_);
    sentences->addWidget(log_line_);

    auto* body = new QHBoxLayout;
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addLayout(sentences);

    auto* buttons = new QDialogButtonBox(this);
    open_log_ = buttons->addButton(open_log_text, QDialogButtonBox::ActionRole);
    close_ = buttons->addButton(close_text, QDialogButtonBox::RejectRole);
    open_log_->setEnabled(!log_file_.isEmpty());
    // Return closes: the dialog opens with the focus on Close, the default; Open Log, first in
    // the row, would otherwise have the focus and take the Return.
    close_->setDefault(true);
    close_->setFocus(Qt::OtherFocusReason);
    // The log opens beside the dialog, which stays until it is closed.
    connect(open_log_, &QPushButton::clicked, this, &RunEndDialog::open_log);
    // The button box emits rejected for a button with RejectRole, so Close needs no connection of
    // its own.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addWidget(buttons);
    // The dialog keeps to its size hint: the user can't resize it, and it grows when open_log puts
    // in a longer sentence.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString RunEndDialog::text() const
{
    // Read from the labels, so after a failed opening it gives the replaced log sentence.
    return happened_->text() + QLatin1Char('\n') + next_->text() + QLatin1Char('\n') + log_line_->text();
}

void RunEndDialog::open_log()
{
    if (open_file_(QUrl::fromLocalFile(log_file_)))
        return;
    log_line_->setText(QStringLiteral("The log could not be opened; it is ") + log_file_);
}
