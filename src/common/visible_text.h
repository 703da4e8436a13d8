// Text from outside the program, shown and never obeyed. A name in a server's answer, a file
// name in a pack, a line of the Admin tool's output or a value read back from a run record can
// hold anything: terminal escapes that clear the screen or set the clipboard, a carriage return
// that writes over the start of the line, a line break that makes the rest of a name pass for a
// line of the program's own ("COMPLETED."). Every such character is written as a visible
// escape in plain ASCII:
//
//   line feed, carriage return, tab                       \n  \r  \t
//   other control characters U+0000..U+001F, DEL (U+007F) \x1b  \x07  \x7f
//   a byte that is not part of valid UTF-8               \xff  \xc3
//   C1 controls U+0080..U+009F, the line and paragraph
//   separators U+2028 and U+2029, and the bidirectional
//   embeddings, overrides and isolates (U+202A..U+202E,
//   U+2066..U+2069) that reorder what follows them        \u009b  \u2028  \u202e
//
// Everything else is kept as it is, letters outside ASCII ("Jürgen Müller") and backslashes
// included, so that names and Windows paths read as they are; a "\x1b" in a line is therefore
// either an escape or those four characters of the name itself, never a control character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The text with every character listed above written as its escape.
std::string visible_text(std::string_view text);

// How many characters of a name or an identifier from outside a line shows: real names and
// identifiers are far shorter; a longer one would drown the line it is in.
inline constexpr std::size_t longest_shown_text = 200;

// The first `longest` characters of the text, followed by "...(N more characters)" when it
// has more. Characters are code points; a byte that is not valid UTF-8 counts as one.
std::string cut_text(std::string_view text, std::size_t longest = longest_shown_text);

// A name, an identifier or an excerpt from outside as a log line or a trace shows it: cut to
// longest_shown_text characters and made visible.
std::string shown_text(std::string_view text);

// A whole line on its way to the screen or a log file, the last defence for text that was put
// into it without shown_text: the line breaks at its start (each an empty line before it) and
// one at its end (an empty line after it) are the line's own and kept; every other character
// listed above is escaped.
std::string visible_line(std::string_view line);
