// What the accessibility tools see of the window beyond what each widget says of itself: the
// main window as a window (a plain widget would read as a filler), and the busy indicator as
// busy while a run goes on.
#pragma once

class QProgressBar;
class QWidget;

// Once per process, before the window is built; later calls do nothing.
void install_window_accessibility();

// Makes the indicator the window's busy indicator, to accessibility tools too.
void mark_as_busy_indicator(QProgressBar& indicator);
// Shows or hides the busy indicator, and tells accessibility tools that it is busy or no longer.
void set_busy(QProgressBar& indicator, bool busy);
