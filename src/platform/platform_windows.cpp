// Windows: the host itself. The registry is read through QSettings in the 64-bit view, so a
// 32-bit build still sees the values the 64-bit Admin application wrote.
#include "platform/platform.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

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

// Switches console echo off for its lifetime.
class EchoOff {
public:
    EchoOff() : input_(GetStdHandle(STD_INPUT_HANDLE))
    {
        active_ = GetConsoleMode(input_, &saved_) && SetConsoleMode(input_, saved_ & ~ENABLE_ECHO_INPUT);
    }
    ~EchoOff()
    {
        if (!active_)
            return;
        SetConsoleMode(input_, saved_);
        std::cout << '\n' << std::flush;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    HANDLE input_;
    DWORD saved_ = 0;
    bool active_ = false;
};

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
    return fs::path(fixed_absolute_path);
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
    std::optional<EchoOff> echo_off;
    if (!echo && stdin_is_terminal())
        echo_off.emplace();
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::map<std::string, Json>> read_user_registry_values(std::string_view key)
{
    const QString path = QStringLiteral("HKEY_CURRENT_USER\\") + QString::fromUtf8(key.data(), key.size());
    QSettings settings(path, QSettings::Registry64Format);
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    const QStringList names = settings.childKeys();
    // QSettings shows a missing key as an empty one; either way there is no value to read.
    if (names.isEmpty())
        return std::nullopt;
    std::map<std::string, Json> values;
    for (const QString& name : names)
        values.emplace(name.toStdString(), json_of(settings.value(name)));
    return values;
}

} // namespace platform
