// The line under the form that says where a run is: its step, the collection with its number,
// what is being sent and, in a long wait, for how long; at the end, how the run ended, which is
// also announced to accessibility tools.
#pragma once

#include "engine/engine.h"

#include <QLabel>
#include <QTimer>

class RunStatusLine : public QLabel {
    Q_OBJECT

public:
    explicit RunStatusLine(QWidget* parent = nullptr);

    // A run has started: shown, saying so, until the run tells where it is.
    void run_started();
    void show_position(const engine::RunPosition& position);
    // The run has ended: the line says how until the next run, and says it to accessibility tools.
    void show_end(const QString& summary);
    // Whether the run going on (or the last) has said how it ended.
    bool ended() const { return ended_; }
    // The whole text, which the line may show elided.
    const QString& full_text() const { return text_; }

    static const QString accessible_name;

Q_SIGNALS:
    // The end of a run has just been said to accessibility tools.
    void announced(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show_text(const QString& text);
    void refresh();
    void announce(const QString& text);

    engine::RunPosition position_;
    QString text_;
    QTimer clock_; // the seconds of a long wait
    bool ended_ = false;
};
