#include "common/path_text.h"

#include <type_traits>

namespace fs = std::filesystem;

std::string path_to_utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::string file_name_utf8(const fs::path& path)
{
    return path_to_utf8(path.filename());
}

QString path_to_qstring(const fs::path& path)
{
    // Windows keeps names in UTF-16, which Qt takes as it is. Elsewhere names are bytes that are
    // UTF-8 by convention; Qt decodes them leniently, where the standard library would throw.
    if constexpr (std::is_same_v<fs::path::value_type, wchar_t>)
        return QString::fromStdU16String(path.u16string());
    else
        return QString::fromUtf8(path_to_utf8(path));
}

fs::path utf8_to_path(std::string_view text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

fs::path qstring_to_path(const QString& text)
{
    if constexpr (std::is_same_v<fs::path::value_type, wchar_t>)
        return fs::path(text.toStdU16String());
    else
        return utf8_to_path(text.toStdString());
}
