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

Result<std::string> read_pack_bytes(const fs::path& file)
{
    // One look at the file says both: its size is told only for a regular file.
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    const Problem too_large{
        std::string("is larger than ") + input_limits::max_pack_file_text + ", far more than a pack file needs",
        Problem::Kind::over_limit};
    if (error)
        return Problem("is not a file", Problem::Kind::unreadable);
    if (size > input_limits::max_pack_file_bytes)
        return too_large;
    // Read as the opened file is, never more than the limit, even from a file that grew or was
    // swapped for a FIFO or a device after the look above.
    platform::RegularFileRead read = platform::read_regular_file(file, input_limits::max_pack_file_bytes);
    using Read = platform::RegularFileRead::Problem;
    switch (read.problem) {
    case Read::none:
        return std::move(read.bytes);
    case Read::too_large:
        return too_large;
    case Read::not_regular:
        return Problem("is not a file", Problem::Kind::unreadable);
    case Read::cannot_open:
    case Read::cannot_read:
        break;
    }
    return Problem("cannot be read", Problem::Kind::unreadable);
}

Result<Json> parse_pack_json(std::string_view bytes)
{
    // A pack may hold any number as data; only the nesting and numbers no double holds refuse it.
    JsonRefusal why;
    Json value = parse_json_or_discarded(bytes, &why, WholeNumbers::any);
    if (!value.is_discarded())
        return value;
    if (why.kind == JsonRefusal::Kind::not_json)
        return Problem("is not valid JSON (" + position_text(bytes, why.byte) + ")");
    return Problem(why.text);
}

Result<Json> read_pack_json(const fs::path& file)
{
    Result<std::string> read = read_pack_bytes(file);
    if (!read)
        return read.problem();
    return parse_pack_json(read.value());
}

Json load_pack_json(const fs::path& file, const std::string& collection)
{
    Result<Json> read = read_pack_json(file);
    if (!read)
        throw RunError::in_collection(collection, file_name_utf8(file) + " " + read.problem().text);
    return std::move(read).value();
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
