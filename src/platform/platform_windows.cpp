// Windows: the host itself. The registry is read through QSettings in the 64-bit view, so a
// 32-bit build still sees the values the 64-bit Admin application wrote.
#include "platform/platform.h"
#include "platform/system_proxy.h"

#include "common/path_text.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <cstdio>
#include <iostream>

#include <windows.h>
#include <io.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

Json json_of(const QVariant& data)
{
    switch (data.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return data.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return data.toULongLong();
    case QMetaType::QStringList: {
        Json list = Json::array();
        for (const QString& item : data.toStringList())
            list.push_back(item.toStdString());
        return list;
    }
    default:
        return data.toString().toStdString();
    }
}

// The console mode to put back when Ctrl+C, Ctrl+Break or closing the console ends the program
// while echo is off: no destructor runs then, and the console would stay without echo.
HANDLE console_to_restore = nullptr;
DWORD mode_to_restore = 0;
std::atomic<bool> restore_on_interrupt{false};

BOOL WINAPI restore_console_mode(DWORD)
{
    if (restore_on_interrupt.load())
        SetConsoleMode(console_to_restore, mode_to_restore);
    // Not handled: the default handler still ends the program.
    return FALSE;
}

// Switches console echo off for its lifetime.
class EchoOff {
public:
    explicit EchoOff(HANDLE input) : input_(input)
    {
        if (!GetConsoleMode(input_, &saved_))
            return;
        console_to_restore = input_;
        mode_to_restore = saved_;
        restore_on_interrupt.store(true);
        watching_interrupts_ = SetConsoleCtrlHandler(restore_console_mode, TRUE) != 0;
        active_ = SetConsoleMode(input_, saved_ & ~ENABLE_ECHO_INPUT) != 0;
    }
    ~EchoOff()
    {
        if (active_) {
            SetConsoleMode(input_, saved_);
            std::cout << '\n' << std::flush;
        }
        restore_on_interrupt.store(false);
        if (watching_interrupts_)
            SetConsoleCtrlHandler(restore_console_mode, FALSE);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    HANDLE input_;
    DWORD saved_ = 0;
    bool active_ = false;
    bool watching_interrupts_ = false;
};

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// One line typed at the console, read as UTF-16 whatever the console's code page, so that a
// password such as "Grüße" arrives as the user typed it. Nothing at the end of input (Ctrl+Z at
// the start of a line, or a read that was cut off).
std::optional<std::wstring> read_console_wide_line(HANDLE input)
{
    constexpr wchar_t end_of_input = 0x1A;
    std::wstring line;
    for (;;) {
        wchar_t unit = 0;
        DWORD count = 0;
        if (!ReadConsoleW(input, &unit, 1, &count, nullptr) || count == 0)
            return line.empty() ? std::nullopt : std::optional<std::wstring>(line);
        if (unit == L'\n')
            return line;
        if (unit == end_of_input && line.empty())
            return std::nullopt;
        line.push_back(unit);
    }
}

} // namespace

std::optional<std::string> host_platform()
{
    return std::string("windows");
}

std::string system_identifier()
{
    return "win32";
}

fs::path host_path(std::string_view fixed_absolute_path)
{
    return utf8_to_path(fixed_absolute_path);
}

fs::path executable_path()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::error_code error;
    const fs::path resolved = fs::canonical(fs::path(buffer), error);
    return error ? fs::path(buffer) : resolved;
}

bool stdin_is_terminal()
{
    return _isatty(_fileno(stdin)) != 0;
}

std::optional<std::string> read_console_line(bool echo)
{
    std::cout << std::flush;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::string line;
    if (is_console(input)) {
        std::optional<EchoOff> echo_off;
        if (!echo)
            echo_off.emplace(input);
        const std::optional<std::wstring> typed = read_console_wide_line(input);
        if (!typed)
            return std::nullopt;
        line = QString::fromStdWString(*typed).toStdString();
    } else if (!std::getline(std::cin, line)) {
        // Redirected input is taken as UTF-8 bytes, as on the other hosts.
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<RegistryValues> read_user_registry_values(std::string_view key)
{
    const QString path = QStringLiteral("HKEY_CURRENT_USER\\") + QString::fromUtf8(key.data(), key.size());
    QSettings settings(path, QSettings::Registry64Format);
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    const QStringList names = settings.childKeys();
    // QSettings shows a missing key as an empty one; either way there is no value to read.
    if (names.isEmpty())
        return std::nullopt;
    RegistryValues values;
    for (const QString& name : names)
        values.emplace(name.toStdString(), json_of(settings.value(name)));
    return values;
}

std::vector<SystemProxy> system_proxies_for(const std::string& url)
{
    return qt_system_proxies_for(url);
}

} // namespace platform
