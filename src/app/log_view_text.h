// Text added to a log view, as the run's lines and the log menu's own messages are.
#pragma once

class QPlainTextEdit;
class QString;

// Appends text and a line break at the end of a log view, control characters made visible as in
// visible_line. A view showing its last line follows the new one; a view scrolled up by the user
// stays where it is.
void append_to_log_view(QPlainTextEdit* view, const QString& text);
