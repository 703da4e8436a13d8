/*
 * Writes numbered JSON lines to a log file and reads them back. Callers build an entry, with
 * add_body choosing a text or base64 member, and append then writes it.
 */
#include "core/request_log.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace sim {

RequestLog::RequestLog(const std::filesystem::path& path)
    : out_(path, std::ios::binary | std::ios::trunc)
{
    if (!out_)
        throw std::runtime_error("Cannot write the request log " + path.string());
}

void RequestLog::append(Json entry)
{
    // Numbering and writing share one lock, so "seq" rises line by line even when several threads
    // append.
    std::lock_guard lock(mutex_);
    Json line{{"seq", ++sequence_}};
    for (auto& [key, value] : entry.items())
        line[key] = std::move(value);
    out_ << json_text(line) << '\n';
    out_.flush();
}

void add_body(Json& entry, std::string_view body)
{
    try {
        Json text = std::string(body);
        (void)text.dump(); // throws on bytes that are not UTF-8
        entry["body"] = std::move(text);
    } catch (const Json::type_error&) {
        // Five bytes need 4 * ((5 + 2) / 3) = 8 characters; the extra one holds the terminating
        // NUL that EVP_EncodeBlock writes, and the resize drops it.
        std::string encoded(4 * ((body.size() + 2) / 3) + 1, '\0');
        const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                           reinterpret_cast<const unsigned char*>(body.data()),
                                           static_cast<int>(body.size()));
        encoded.resize(static_cast<std::size_t>(length));
        entry["body_base64"] = encoded;
    }
}

std::string json_text(const Json& value, int indent)
{
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::vector<Json> read_request_log(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<Json> entries;
    std::string line;
    // A file that cannot be opened gives an empty list, while a malformed line throws.
    while (std::getline(in, line))
        if (!line.empty())
            entries.push_back(Json::parse(line));
    return entries;
}

} // namespace sim
