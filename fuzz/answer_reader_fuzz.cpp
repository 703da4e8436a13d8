// A server's answer as the REST client reads it: the body decoded through the content encodings
// the first byte chooses (none, gzip, deflate, gzip twice; zlib stands in for libcurl's
// decoders), held to the answer limit piece by piece, then parsed as outside JSON. The held body
// never passes the limit, however far the encoded bytes would inflate; a parsed answer keeps its
// numbers exactly (written and read again, it is the same), and the lookups the passes make in
// it work on whatever it holds.
#include "common/json.h"
#include "engine/passes/custom_field_names.h"
#include "modules/answer_body.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t limit = 256 * 1024;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// One decoding layer, streaming: what it decodes goes to the next layer or to the body.
class Inflater {
public:
    Inflater()
    {
        // 15 + 32: gzip or zlib, told by the header, as HTTP's gzip and deflate are.
        require(inflateInit2(&stream_, 15 + 32) == Z_OK);
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // False once the layer has nothing more to give (end of its stream, or damage).
    template <typename Out>
    bool feed(const std::string_view input, const Out& out)
    {
        if (done_)
            return false;
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream_.avail_in = static_cast<uInt>(input.size());
        char buffer[4096];
        do {
            stream_.next_out = reinterpret_cast<Bytef*>(buffer);
            stream_.avail_out = sizeof buffer;
            const int status = inflate(&stream_, Z_NO_FLUSH);
            const std::size_t produced = sizeof buffer - stream_.avail_out;
            if (produced > 0 && !out(std::string_view(buffer, produced)))
                return false;
            if (status != Z_OK) {
                done_ = true;
                return false;
            }
        } while (stream_.avail_out == 0 || stream_.avail_in > 0);
        return true;
    }

private:
    z_stream stream_{};
    bool done_ = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int layers = data[0] % 3; // none, one, two stacked
    const std::string_view wire(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string body;
    url_requests::AnswerBody answer(body, limit);
    const auto to_body = [&answer](std::string_view piece) { return answer.append(piece.data(), piece.size()); };
    if (layers == 0) {
        to_body(wire);
    } else if (layers == 1) {
        Inflater only;
        only.feed(wire, to_body);
    } else {
        Inflater outer;
        Inflater inner;
        outer.feed(wire, [&](std::string_view piece) { return inner.feed(piece, to_body); });
    }
    require(body.size() <= limit);

    JsonRefusal why;
    const Json parsed = parse_json_or_discarded(body, &why);
    if (parsed.is_discarded())
        return 0;
    const std::string text = parsed.dump();
    require(parse_json_or_discarded(text) == parsed);
    if (parsed.is_object() && parsed.contains("results")) {
        const engine::TakenNames taken(parsed["results"], "name");
        taken.check("macOS Security Essentials");
    }
    const engine::TakenNames fields(parsed, "field_name");
    fields.check("cf_filevault_status");
    return 0;
}
