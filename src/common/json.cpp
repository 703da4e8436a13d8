#include "common/json.h"

#include "common/input_limits.h"

#include <algorithm>

bool refuse_deep_nesting(int depth, Json::parse_event_t event, Json&)
{
    // depth counts the containers around the one that starts.
    const bool starts_container =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (starts_container && depth >= input_limits::max_nesting_depth)
        throw JsonTooDeep{};
    return true;
}

namespace {

// A whole number written without fraction or exponent that the parser could only read as a
// floating-point number: it passes what 64 bits hold.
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

// The library's tree builder, with the nesting bounded and inexact whole numbers refused as they
// are read. The builder's members are called by name from the parser, so these hide its own.
class BoundedTreeBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    explicit BoundedTreeBuilder(Json& result) : json_sax_dom_parser(result, false) {}

    bool start_object(std::size_t size) { return deeper() && json_sax_dom_parser::start_object(size); }
    bool end_object() { return shallower() && json_sax_dom_parser::end_object(); }
    bool start_array(std::size_t size) { return deeper() && json_sax_dom_parser::start_array(size); }
    bool end_array() { return shallower() && json_sax_dom_parser::end_array(); }

    bool number_float(Json::number_float_t value, const std::string& text)
    {
        if (is_whole_number_text(text))
            throw WholeNumberTooLarge{text};
        return json_sax_dom_parser::number_float(value, text);
    }

private:
    bool deeper()
    {
        if (++depth_ > input_limits::max_nesting_depth)
            throw JsonTooDeep{};
        return true;
    }
    bool shallower()
    {
        --depth_;
        return true;
    }

    int depth_ = 0;
};

} // namespace

Json parse_json_or_discarded(std::string_view text, JsonRefusal* why)
{
    const auto discarded = [why](JsonRefusal::Kind kind, std::string reason) {
        if (why)
            *why = {kind, std::move(reason)};
        return Json(Json::value_t::discarded);
    };
    Json result;
    BoundedTreeBuilder builder(result);
    try {
        if (!Json::sax_parse(text, &builder) || builder.is_errored())
            return discarded(JsonRefusal::Kind::not_json, "is not JSON");
    } catch (const JsonTooDeep&) {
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
