/*
 * Reads the JSON files of a pack and names and hashes files. read_pack_json returns a problem as
 * text for the caller to report, while load_pack_json builds on it and throws a RunError instead.
 */
#include "engine/pack_files.h"

#include "common/file_io.h"
#include "engine/run_driver.h"

#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace main_app {

namespace {

// Where the parser stopped, as a person counts: lines and columns from 1.
std::string position_text(const std::string& bytes, std::size_t byte_position)
{
    const std::size_t end = std::min(byte_position > 0 ? byte_position - 1 : 0, bytes.size());
    const auto head = std::string_view(bytes).substr(0, end);
    const auto line = 1 + std::count(head.begin(), head.end(), '\n');
    const std::size_t line_start = head.rfind('\n') == std::string_view::npos ? 0 : head.rfind('\n') + 1;
    const std::size_t column = end - line_start + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

} // namespace

PackJson read_pack_json(const fs::path& file)
{
    std::error_code error;
    // With the error code a missing path gives false instead of an exception.
    if (!fs::is_regular_file(file, error))
        return {Json(), "is not a file"};
    std::string bytes;
    try {
        bytes = read_file_bytes(file);
    } catch (const FileError&) {
        return {Json(), "cannot be read"};
    }
    try {
        return {Json::parse(bytes), ""};
    } catch (const Json::parse_error& parse_error) {
        return {Json(), "is not valid JSON (" + position_text(bytes, parse_error.byte) + ")"};
    }
}

Json load_pack_json(const fs::path& file, const std::string& collection)
{
    PackJson read = read_pack_json(file);
    if (!read.problem.empty())
        throw RunError("Collection " + collection + ": " + path_text(file.filename()) + " " + read.problem);
    return std::move(read.value);
}

std::string path_text(const fs::path& path)
{
    // u8string holds char8_t, so the bytes are copied one by one into a plain string, unchanged.
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

std::string file_sha256(const fs::path& file)
{
    QFile input(QString::fromStdU16String(file.u16string()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The hash reads from the open file itself, so the content need not be loaded as a whole
    // first.
    if (!input.open(QIODevice::ReadOnly) || !hash.addData(&input))
        return {};
    return hash.result().toHex().toStdString();
}

} // namespace main_app
