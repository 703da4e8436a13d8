// The binary property-list layout: the 8-byte header "bplist00", the objects, an offset table
// with the start of every object, and a 32-byte trailer: 6 unused bytes, the width of an offset
// table entry, the width of an object reference, the number of objects, the top object and the
// start of the offset table (the last three 8-byte big-endian numbers). An object starts with a
// marker byte: its high half is the type, its low half a size or count, 0xF meaning that an
// integer object with the count follows. Arrays and sets hold count references, dictionaries
// count key references and then count value references; nothing else refers to other objects.
#include "common/binary_plist_check.h"

#include "common/input_limits.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr std::string_view header = "bplist00";
constexpr std::size_t trailer_size = 32;

struct Trailer {
    unsigned offset_size = 0;
    unsigned reference_size = 0;
    std::uint64_t object_count = 0;
    std::uint64_t top_object = 0;
    std::uint64_t offset_table_start = 0;
};

std::uint64_t big_endian(std::string_view bytes, std::size_t at, unsigned width)
{
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::string damaged(std::string_view why)
{
    return "is a damaged binary property list (" + std::string(why) + ")";
}

class Checker {
public:
    explicit Checker(std::string_view bytes) : bytes_(bytes) {}

    std::optional<std::string> problem()
    {
        if (auto problem = read_trailer())
            return problem;
        if (auto problem = read_offsets())
            return problem;
        visits_.resize(offsets_.size());
        return visit(trailer_.top_object, 1);
    }

private:
    enum class State : std::uint8_t { unseen, open, done };
    struct Visit {
        State state = State::unseen;
        int height = 0;          // container levels from this object down
        std::uint64_t nodes = 0; // nodes once every reference is copied out, capped above the limit
    };
    struct Children {
        std::size_t first_reference = 0;
        std::uint64_t count = 0;
    };

    std::optional<std::string> read_trailer()
    {
        if (bytes_.size() < header.size() + trailer_size + 1)
            return damaged("it is too short to hold its trailer");
        const std::size_t at = bytes_.size() - trailer_size;
        trailer_.offset_size = static_cast<unsigned char>(bytes_[at + 6]);
        trailer_.reference_size = static_cast<unsigned char>(bytes_[at + 7]);
        trailer_.object_count = big_endian(bytes_, at + 8, 8);
        trailer_.top_object = big_endian(bytes_, at + 16, 8);
        trailer_.offset_table_start = big_endian(bytes_, at + 24, 8);
        if (trailer_.offset_size < 1 || trailer_.offset_size > 8 || trailer_.reference_size < 1 ||
            trailer_.reference_size > 8)
            return damaged("its trailer gives impossible offset or reference widths");
        if (trailer_.object_count == 0 || trailer_.top_object >= trailer_.object_count)
            return damaged("its trailer names no top object");
        if (trailer_.object_count > input_limits::max_property_list_nodes)
            return too_many_nodes();
        if (trailer_.offset_table_start < header.size() || trailer_.offset_table_start > at ||
            trailer_.object_count * trailer_.offset_size > at - trailer_.offset_table_start)
            return damaged("its offset table lies outside the file");
        return std::nullopt;
    }

    std::optional<std::string> read_offsets()
    {
        offsets_.reserve(trailer_.object_count);
        for (std::uint64_t index = 0; index < trailer_.object_count; ++index) {
            const auto at = static_cast<std::size_t>(trailer_.offset_table_start + index * trailer_.offset_size);
            const std::uint64_t offset = big_endian(bytes_, at, trailer_.offset_size);
            if (offset < header.size() || offset >= trailer_.offset_table_start)
                return damaged("an object's offset lies outside the object area");
            offsets_.push_back(static_cast<std::size_t>(offset));
        }
        return std::nullopt;
    }

    // Where the items of a counted object start (references, characters) and how many there
    // are: the marker's low half, or with 0xF an integer object after the marker. Nothing when
    // the count itself runs past the object area.
    std::optional<Children> counted(std::size_t offset) const
    {
        Children items{offset + 1, static_cast<unsigned char>(bytes_[offset]) & 0x0Fu};
        if (items.count != 0x0F)
            return items;
        const std::size_t count_at = offset + 1;
        if (count_at >= trailer_.offset_table_start)
            return std::nullopt;
        const auto count_marker = static_cast<unsigned char>(bytes_[count_at]);
        const unsigned width = 1u << (count_marker & 0x0Fu);
        if ((count_marker >> 4) != 0x1 || width > 8 || count_at + 1 + width > trailer_.offset_table_start)
            return std::nullopt;
        items.count = big_endian(bytes_, count_at + 1, width);
        items.first_reference = count_at + 1 + width;
        return items;
    }

    // Where an object's references are and how many, for arrays, sets and dictionaries; none
    // for every other object. Nothing when they run past the object area.
    std::optional<Children> children_of(std::size_t offset) const
    {
        const unsigned type = static_cast<unsigned char>(bytes_[offset]) >> 4;
        const bool dictionary = type == 0xD;
        if (!is_container(offset))
            return Children{};
        auto children = counted(offset);
        if (!children)
            return std::nullopt;
        if (dictionary) {
            if (children->count > UINT64_MAX / 2)
                return std::nullopt;
            children->count *= 2;
        }
        const std::uint64_t room = trailer_.offset_table_start - children->first_reference;
        if (children->count > room / trailer_.reference_size)
            return std::nullopt;
        return children;
    }

    // Texts (ASCII, or UTF-16 in two-byte units) must not hold a NUL: the library keeps their
    // length apart from their C string, and copying or writing such a text reads past its end.
    std::optional<std::string> text_problem(std::size_t offset) const
    {
        const unsigned type = static_cast<unsigned char>(bytes_[offset]) >> 4;
        if (type != 0x5 && type != 0x6)
            return std::nullopt;
        const unsigned unit = type == 0x6 ? 2 : 1;
        const auto text = counted(offset);
        if (!text || text->count > (trailer_.offset_table_start - text->first_reference) / unit)
            return damaged("a text runs past the object area");
        for (std::uint64_t index = 0; index < text->count; ++index)
            if (big_endian(bytes_, text->first_reference + index * unit, unit) == 0)
                return "has a text holding a NUL character, which no profile text may hold";
        return std::nullopt;
    }

    // Depth-first over the references; each object is expanded once, so the work stays linear
    // in the file however often an object is shared.
    std::optional<std::string> visit(std::uint64_t object, int level)
    {
        Visit& visit_of_object = visits_[object];
        if (visit_of_object.state == State::open)
            return "is a binary property list whose object references form a cycle";
        if (visit_of_object.state == State::unseen) {
            if (auto problem = expand(object, level))
                return problem;
        }
        const Visit& done = visits_[object];
        if (level - 1 + done.height > input_limits::max_nesting_depth)
            return too_deep();
        return std::nullopt;
    }

    std::optional<std::string> expand(std::uint64_t object, int level)
    {
        if (auto problem = text_problem(offsets_[object]))
            return problem;
        const auto children = children_of(offsets_[object]);
        if (!children)
            return damaged("an array or dictionary runs past the object area");
        visits_[object].state = State::open;
        if (children->count > 0 && level > input_limits::max_nesting_depth)
            return too_deep();
        int height = is_container(offsets_[object]) ? 1 : 0;
        std::uint64_t nodes = 1;
        for (std::uint64_t index = 0; index < children->count; ++index) {
            const std::uint64_t child = big_endian(
                bytes_, children->first_reference + index * trailer_.reference_size, trailer_.reference_size);
            if (child >= offsets_.size())
                return damaged("an object reference names no object");
            if (auto problem = visit(child, level + 1))
                return problem;
            const Visit& child_visit = visits_[child];
            height = std::max(height, 1 + child_visit.height);
            nodes += child_visit.nodes;
            if (nodes > input_limits::max_property_list_nodes)
                return too_many_nodes();
        }
        visits_[object] = Visit{State::done, height, nodes};
        return std::nullopt;
    }

    bool is_container(std::size_t offset) const
    {
        const unsigned type = static_cast<unsigned char>(bytes_[offset]) >> 4;
        return type == 0xA || type == 0xC || type == 0xD;
    }

    static std::string too_deep()
    {
        return "is a property list nested more than " + std::to_string(input_limits::max_nesting_depth) +
               " levels deep";
    }

    static std::string too_many_nodes()
    {
        return "is a binary property list that expands to more than " +
               std::to_string(input_limits::max_property_list_nodes) + " values";
    }

    std::string_view bytes_;
    Trailer trailer_;
    std::vector<std::size_t> offsets_;
    std::vector<Visit> visits_;
};

} // namespace

bool is_binary_plist(std::string_view bytes)
{
    return bytes.starts_with(header);
}

std::optional<std::string> binary_plist_problem(std::string_view bytes)
{
    if (!is_binary_plist(bytes))
        return std::nullopt;
    return Checker(bytes).problem();
}
