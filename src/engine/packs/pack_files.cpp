#include "engine/packs/pack_files.h"

#include "common/input_limits.h"
#include "common/path_text.h"
#include "engine/base/run_error.h"
#include "platform/file_io.h"
#include "platform/file_read.h"

#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace engine {

namespace {

// Where the parser stopped, as a person counts: lines and columns from 1.
std::string position_text(std::string_view bytes, std::size_t byte_position)
{
    const std::size_t end = std::min(byte_position > 0 ? byte_position - 1 : 0, bytes.size());
    const auto head = bytes.substr(0, end);
    const auto line = 1 + std::count(head.begin(), head.end(), '\n');
    const std::size_t line_start = head.rfind('\n') == std::string_view::npos ? 0 : head.rfind('\n') + 1;
    const std::size_t column = end - line_start + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

} // namespace

PackBytes read_pack_bytes(const fs::path& file)
{
    // One look at the file says both: its size is told only for a regular file.
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    const std::string too_large =
        std::string("is larger than ") + input_limits::max_pack_file_text + ", far more than a pack file needs";
    if (error)
        return {"", "is not a file"};
    if (size > input_limits::max_pack_file_bytes)
        return {"", too_large, true};
    // Read as the opened file is, never more than the limit, even from a file that grew or was
    // swapped for a FIFO or a device after the look above.
    platform::RegularFileRead read = platform::read_regular_file(file, input_limits::max_pack_file_bytes);
    using Problem = platform::RegularFileRead::Problem;
    switch (read.problem) {
    case Problem::none:
        return {std::move(read.bytes), ""};
    case Problem::too_large:
        return {"", too_large, true};
    case Problem::not_regular:
        return {"", "is not a file"};
    case Problem::cannot_open:
    case Problem::cannot_read:
        break;
    }
    return {"", "cannot be read"};
}

PackJson parse_pack_json(std::string_view bytes)
{
    // A pack may hold any number as data; only the nesting and numbers no double holds refuse it.
    JsonRefusal why;
    Json value = parse_json_or_discarded(bytes, &why, WholeNumbers::any);
    if (!value.is_discarded())
        return {std::move(value), ""};
    if (why.kind == JsonRefusal::Kind::not_json)
        return {Json(), "is not valid JSON (" + position_text(bytes, why.byte) + ")"};
    return {Json(), why.text};
}

PackJson read_pack_json(const fs::path& file)
{
    PackBytes read = read_pack_bytes(file);
    if (!read.problem.empty())
        return {Json(), std::move(read.problem)};
    return parse_pack_json(read.bytes);
}

Json load_pack_json(const fs::path& file, const std::string& collection)
{
    PackJson read = read_pack_json(file);
    if (!read.problem.empty())
        throw RunError("Collection " + collection + ": " + file_name_utf8(file) + " " + read.problem);
    return std::move(read.value);
}

std::string file_sha256(const fs::path& file)
{
    QFile input(QString::fromStdU16String(file.u16string()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!input.open(QIODevice::ReadOnly) || !hash.addData(&input))
        return {};
    return hash.result().toHex().toStdString();
}

} // namespace engine
