#include "common/json.h"

#include "common/input_limits.h"
#include "common/visible_text.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Thrown from inside the parser to stop it at the first level too deep.
struct TooDeep {};

// Thrown from inside the parser at a whole number that passes what 64 bits hold.
struct WholeNumberTooLarge {
    std::string text;
};

bool is_whole_number_text(const std::string& text)
{
    const std::size_t digits = text.starts_with('-') ? 1 : 0;
    return text.size() > digits &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(),
                       [](char letter) { return letter >= '0' && letter <= '9'; });
}

// Builds the value from the parser's events, refusing nesting beyond the limit before the
// container is made and, when asked, whole numbers that would be kept inexactly.
class BoundedTreeBuilder final : public nlohmann::json_sax<Json> {
public:
    BoundedTreeBuilder(Json& result, WholeNumbers whole_numbers) : result_(result), whole_numbers_(whole_numbers) {}

    bool null() override { return place(nullptr); }
    bool boolean(bool value) override { return place(value); }
    bool number_integer(number_integer_t value) override { return place(value); }
    bool number_unsigned(number_unsigned_t value) override { return place(value); }
    bool number_float(number_float_t value, const string_t& text) override
    {
        if (whole_numbers_ == WholeNumbers::exact_only && is_whole_number_text(text))
            throw WholeNumberTooLarge{text};
        return place(value);
    }
    bool string(string_t& value) override { return place(std::move(value)); }
    bool binary(binary_t& value) override { return place(Json::binary(std::move(value))); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& name) override
    {
        // The value follows at once; a repeated name keeps the last value, in the first place.
        member_ = &(*open_.back())[std::move(name)];
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t byte, const std::string&, const Json::exception& error) override
    {
        byte_ = byte;
        out_of_range_ = dynamic_cast<const Json::out_of_range*>(&error) != nullptr;
        return false;
    }

    std::size_t error_byte() const { return byte_; }
    bool number_out_of_range() const { return out_of_range_; }

private:
    // Where the next value goes: the whole result, the end of the open array, or the member
    // whose name was just read. A container's place stays put while it is open: only the
    // innermost open container grows.
    Json* place(Json value)
    {
        if (open_.empty()) {
            result_ = std::move(value);
            return &result_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    bool open(Json container)
    {
        if (open_.size() >= static_cast<std::size_t>(input_limits::max_nesting_depth))
            throw TooDeep{};
        open_.push_back(place(std::move(container)));
        return true;
    }

    bool close()
    {
        open_.pop_back();
        return true;
    }

    Json& result_;
    const WholeNumbers whole_numbers_;
    std::vector<Json*> open_;
    Json* member_ = nullptr;
    std::size_t byte_ = 0;
    bool out_of_range_ = false;
};

} // namespace

Json parse_json_or_discarded(std::string_view text, JsonRefusal* why, WholeNumbers whole_numbers)
{
    const auto discarded = [why](JsonRefusal::Kind kind, std::string reason, std::size_t byte = 0) {
        if (why)
            *why = {kind, std::move(reason), byte};
        return Json(Json::value_t::discarded);
    };
    Json result;
    BoundedTreeBuilder builder(result, whole_numbers);
    try {
        if (!Json::sax_parse(text, &builder)) {
            if (builder.number_out_of_range())
                return discarded(JsonRefusal::Kind::number_too_large, "holds a number too large to be read");
            return discarded(JsonRefusal::Kind::not_json, "is not JSON", builder.error_byte());
        }
    } catch (const TooDeep&) {
        return discarded(JsonRefusal::Kind::too_deep, "nests arrays and objects more than " +
                                                          std::to_string(input_limits::max_nesting_depth) +
                                                          " levels deep");
    } catch (const WholeNumberTooLarge& number) {
        const std::string shown = number.text.size() > 40 ? number.text.substr(0, 40) + "..." : number.text;
        return discarded(JsonRefusal::Kind::inexact_whole_number,
                         "holds the whole number " + shown + ", too large to be kept exactly");
    }
    return result;
}

std::string json_excerpt(const Json& value)
{
    constexpr std::size_t longest = 300;
    return cut_text(value.dump(-1, ' ', false, Json::error_handler_t::replace), longest);
}
