// Standard output and standard error at a Windows console. The program's text is UTF-8, and a
// console shows the bytes written to it in its own code page (850, 1252, ...), where "ü" would
// show as "Ã¼". Written as UTF-16 with WriteConsoleW instead, every letter shows whatever the
// code page, and the console is left as the user had it. Redirected output is not a console and
// keeps its UTF-8 bytes. A console of the program's own is kept open at its end.
#include "platform/platform.h"

#include "common/utf8_split.h"

#include <algorithm>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#include <windows.h>

namespace platform {

namespace {

std::wstring wide_text(std::string_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    // Bytes that are no UTF-8 become U+FFFD: a stray byte never hides the rest of a line.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

// Collects the stream's bytes and writes whole lines (and whatever a flush asks for) to the
// console as UTF-16; a character cut between two writes waits for its last byte.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        const std::string_view piece(text, static_cast<std::size_t>(count));
        pending_.append(piece);
        // As a terminal shows lines: a line shows when it ends, not at the next flush.
        if (piece.find('\n') != std::string_view::npos || pending_.size() >= flush_size)
            if (!write_pending())
                return 0;
        return count;
    }

    int sync() override { return write_pending() ? 0 : -1; }

private:
    static constexpr std::size_t flush_size = 4096;

    bool write_pending()
    {
        const std::size_t whole = whole_utf8_length(pending_);
        const std::wstring wide = wide_text(std::string_view(pending_).substr(0, whole));
        pending_.erase(0, whole);
        const wchar_t* next = wide.data();
        std::size_t left = wide.size();
        while (left > 0) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
            if (!WriteConsoleW(console_, next, chunk, &written, nullptr) || written == 0)
                return false;
            next += written;
            left -= written;
        }
        return true;
    }

    HANDLE console_;
    std::string pending_;
};

void write_as_wide_text(std::ostream& stream, DWORD standard_handle)
{
    const HANDLE handle = GetStdHandle(standard_handle);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0)
        return;
    stream.flush();
    // Never deleted: the standard streams are flushed at exit, after static objects are gone.
    stream.rdbuf(new ConsoleBuffer(handle));
}

} // namespace

void use_utf8_console()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    write_as_wide_text(std::cout, STD_OUTPUT_HANDLE);
    write_as_wide_text(std::cerr, STD_ERROR_HANDLE);
    write_as_wide_text(std::clog, STD_ERROR_HANDLE);
}

void keep_own_console_open()
{
    // A command prompt, a script's interpreter or a parent program would be listed too.
    DWORD processes[2] = {};
    if (GetConsoleProcessList(processes, 2) != 1)
        return;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &mode))
        return;
    // Keys pressed while the run went on would close it before a word was read; those pressed
    // once the line shows are kept.
    FlushConsoleInputBuffer(input);
    std::cout << "\nPress Enter to close this window." << std::flush;
    read_console_line(true);
}

} // namespace platform
