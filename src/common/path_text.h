// The one way a path becomes text and text becomes a path. Program text is UTF-8 everywhere;
// path::string() is not (under MSVC it is the ANSI code page, which garbles or throws on letters
// outside it), so it is never used for text.
#pragma once

#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

// The path as UTF-8 text, for log lines, messages, traces, JSON and command arguments.
std::string path_to_utf8(const std::filesystem::path& path);

// The path's last step as UTF-8 text.
std::string file_name_utf8(const std::filesystem::path& path);

// The path as Qt text, taken from its UTF-16 form where that is the native one.
QString path_to_qstring(const std::filesystem::path& path);

// The path that UTF-8 text names.
std::filesystem::path utf8_to_path(std::string_view text);

// The path that Qt text names.
std::filesystem::path qstring_to_path(const QString& text);
