// The quoting of a Windows command line. Plain portable code, so that the rules are tested on
// every system, though only Windows uses them.
#include "platform/process.h"

#include <QString>

namespace platform {

namespace {

bool needs_quotes(const std::string& argument)
{
    return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string::npos;
}

// Backslashes are literal unless they precede a quote; there each one must be doubled, and a
// quote inside the argument gets one more backslash of its own.
void append_quoted(std::string& line, const std::string& argument)
{
    if (!needs_quotes(argument)) {
        line += argument;
        return;
    }
    line += '"';
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            line.append(backslashes * 2 + 1, '\\');
        else
            line.append(backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote follows: the trailing backslashes must not escape it.
    line.append(backslashes * 2, '\\');
    line += '"';
}

} // namespace

std::u16string windows_command_line(const std::vector<std::string>& argv)
{
    // Quoting looks only at ASCII bytes, which never occur inside a UTF-8 sequence, so the
    // UTF-8 text is quoted first and converted once.
    std::string line;
    for (size_t index = 0; index < argv.size(); ++index) {
        if (index == 0) {
            // The program name is read up to the next quote, without backslash rules.
            line += '"' + argv[0] + '"';
            continue;
        }
        line += ' ';
        append_quoted(line, argv[index]);
    }
    return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).toStdU16String();
}

} // namespace platform
