// The window's log view. What the program wrote into it stays as written: no undo takes it
// back, and no key, paste or drop changes it. The user may still type below the program's last
// line (a note of one's own); the next line of the program freezes that too.
#pragma once

#include <QPlainTextEdit>

class LogView : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit LogView(QWidget* parent = nullptr);

    // Everything now in the view becomes the program's, which no edit may change.
    void keep_to_end();
    // Where the program's text ends: typing is taken from here on only.
    int kept_end() const { return kept_end_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Editable only while the cursor and its selection lie wholly below the program's text.
    void follow_cursor();
    // A key that would take away text before the cursor and reach into the program's text.
    bool reaches_into_kept_text(QKeyEvent* event) const;

    int kept_end_ = 0;
};

// The program's text in a log view ends here; for a view that is not a LogView, nothing happens.
void keep_log_view_text(QPlainTextEdit* view);
