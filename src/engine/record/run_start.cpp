#include "engine/record/run_start.h"

#include "common/input_limits.h"
#include "common/json.h"
#include "platform/file_io.h"

#include <QDateTime>
#include <QString>

#include <regex>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace engine {

namespace {

const std::regex time_with_offset(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2}))");

// Reads a JSON text from its start only as far as one member, found by its place: the record's
// own "started", or the "started" of the record a journal line holds as its "value". Reading
// stops there, so the rest of the text (cut off, or megabytes of collections) is never looked at.
class StartedMember : public nlohmann::json_sax<Json> {
public:
    explicit StartedMember(std::vector<std::string_view> place) : place_(std::move(place)) {}

    const std::optional<std::string>& found() const { return found_; }

    bool null() override { return not_the_member(); }
    bool boolean(bool) override { return not_the_member(); }
    bool number_integer(number_integer_t) override { return not_the_member(); }
    bool number_unsigned(number_unsigned_t) override { return not_the_member(); }
    bool number_float(number_float_t, const string_t&) override { return not_the_member(); }
    bool binary(binary_t&) override { return not_the_member(); }
    bool string(string_t& value) override
    {
        if (!at_place())
            return true;
        found_ = value;
        return false;
    }
    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override
    {
        open_.back().key = name;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Open {
        bool array;
        std::string key; // of the member being read, in an object
    };

    bool at_place() const
    {
        if (open_.size() != place_.size())
            return false;
        for (std::size_t depth = 0; depth < open_.size(); ++depth)
            if (open_[depth].array || open_[depth].key != place_[depth])
                return false;
        return true;
    }
    // The member holds something other than text: reading stops, with nothing found.
    bool not_the_member() const { return !at_place(); }
    bool open(bool array)
    {
        if (at_place())
            return false;
        // Nothing deeper than the member's place is of interest, but the reader must get past
        // it; its nesting stays bounded as everywhere else.
        if (open_.size() >= static_cast<std::size_t>(input_limits::max_nesting_depth))
            return false;
        open_.push_back({array, {}});
        return true;
    }
    bool close()
    {
        open_.pop_back();
        return true;
    }

    std::vector<std::string_view> place_;
    std::vector<Open> open_;
    std::optional<std::string> found_;
};

} // namespace

std::optional<std::int64_t> utc_seconds(const std::string& record_time)
{
    if (!std::regex_match(record_time, time_with_offset))
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(QString::fromStdString(record_time), Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time.toSecsSinceEpoch();
}

std::optional<std::int64_t> run_start_utc(const fs::path& file)
{
    std::string start;
    try {
        start = read_file_start(file, input_limits::max_run_start_bytes);
    } catch (const FileError&) {
        return std::nullopt;
    }
    const bool journal = file.extension() == ".journal";
    StartedMember reader(journal ? std::vector<std::string_view>{"value", "started"}
                                 : std::vector<std::string_view>{"started"});
    // Only the first line of a journal holds the record; the reader stops after one value.
    Json::sax_parse(start, &reader, nlohmann::detail::input_format_t::json, false);
    return reader.found() ? utc_seconds(*reader.found()) : std::nullopt;
}

} // namespace engine
