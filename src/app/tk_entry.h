// One labelled entry row of the server-detail form.
#pragma once

#include <QString>

class QFont;
class QLabel;
class QLineEdit;
class QWidget;

class TkEntry {
public:
    TkEntry(QWidget* frame, const QString& label_text, bool hidden);

    // Places the entry at the right edge of the frame and the label to its left; returns the entry.
    QLineEdit* enter_and_pack();

    // The labels of the form: Helvetica 13 points, 30 characters wide, right-justified, with 10
    // pixels above and below. The recent-server label looks the same.
    static QLabel* make_row_label(const QString& text, QWidget* parent);
    static int field_width(const QWidget* field);

private:
    QWidget* frame_;
    QString label_text_;
    bool hidden_;
};
