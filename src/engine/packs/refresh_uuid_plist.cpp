#include "engine/packs/refresh_uuid_plist.h"

#include "common/json.h"
#include "common/path_text.h"
#include "common/property_list.h"
#include "common/property_list_check.h"
#include "common/replace_all.h"
#include "engine/packs/pack_files.h"
#include "engine/packs/signed_profile.h"
#include "platform/file_io.h"

#include <QUuid>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace engine {

namespace {

PropertyList read_property_list(std::string_view bytes)
{
    // Editors on Windows put a byte-order mark in front of the XML declaration; the
    // property-list reader does not expect one.
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (bytes.starts_with(byte_order_mark))
        bytes.remove_prefix(byte_order_mark.size());
    return parse_property_list(bytes);
}

bool is_text(plist_t node)
{
    return node && plist_get_node_type(node) == PLIST_STRING;
}

std::string text_value(plist_t node)
{
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return {text, static_cast<std::size_t>(length)};
}

plist_t first_payload(plist_t root)
{
    return plist_array_get_item(plist_dict_get_item(root, "PayloadContent"), 0);
}

// A dictionary's keys and values in code-point order (UTF-8 byte order is code-point order).
std::vector<std::pair<std::string, plist_t>> sorted_items(plist_t dict)
{
    std::vector<std::pair<std::string, plist_t>> items = property_list_dict_items(dict);
    std::sort(items.begin(), items.end(), [](const auto& left, const auto& right) { return left.first < right.first; });
    return items;
}

// A key given twice in one dictionary, anywhere in the list. Both property-list forms can say so,
// and which value counts is then anybody's guess: the library finds one, a copy keeps the other.
std::optional<std::string> twice_given_key(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        const auto items = sorted_items(node);
        const auto twice = std::adjacent_find(items.begin(), items.end(),
                                              [](const auto& left, const auto& right) { return left.first == right.first; });
        if (twice != items.end())
            return twice->first;
        for (const auto& item : items)
            if (auto key = twice_given_key(item.second))
                return key;
        return std::nullopt;
    }
    case PLIST_ARRAY: {
        const uint32_t size = plist_array_get_size(node);
        for (uint32_t index = 0; index < size; ++index)
            if (auto key = twice_given_key(plist_array_get_item(node, index)))
                return key;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// What keeps a parsed profile from being refreshed, as the end of a sentence about the file.
std::optional<std::string> shape_problem(plist_t root)
{
    if (plist_get_node_type(root) != PLIST_DICT)
        return "is a property list, but not a dictionary at its top level";
    if (!is_text(plist_dict_get_item(root, "PayloadUUID")))
        return "has no text PayloadUUID at its top level";
    if (!is_text(plist_dict_get_item(root, "PayloadIdentifier")))
        return "has no text PayloadIdentifier at its top level";
    const plist_t content = plist_dict_get_item(root, "PayloadContent");
    if (!content || plist_get_node_type(content) != PLIST_ARRAY || plist_array_get_size(content) == 0)
        return "has no PayloadContent array with at least one payload";
    const plist_t first = first_payload(root);
    if (plist_get_node_type(first) != PLIST_DICT)
        return "has a first PayloadContent element that is not a dictionary";
    if (!is_text(plist_dict_get_item(first, "PayloadIdentifier")))
        return "has no text PayloadIdentifier in its first PayloadContent element";
    return std::nullopt;
}

std::optional<std::string> profile_problem(plist_t root)
{
    if (!root)
        return "is not a property list (neither XML nor binary)";
    // First: with a key given twice, the shape depends on which value is read.
    if (const auto key = twice_given_key(root))
        return "has the key " + Json(*key).dump(-1, ' ', false, Json::error_handler_t::replace) +
               " twice in one dictionary, so which value counts is unclear";
    return shape_problem(root);
}

const std::string signed_profile_problem =
    "is a signed profile, which cannot be read as a property list; put the unsigned profile in the pack "
    "instead (its UUID is renewed, so a signature could not stay valid)";

// The bytes that may be handed to the property-list library, or what keeps them from it: the
// file's own reading (of kind unreadable when it cannot be read at all), or what the bytes are.
Result<std::string> read_profile(const fs::path& profile)
{
    Result<std::string> read = read_pack_bytes(profile);
    if (!read)
        return read;
    // Before the property-list limits: a signed message holds NUL bytes, and the refusal of
    // those would hide what the file is.
    if (is_signed_profile(read.value()))
        return Problem(signed_profile_problem);
    if (auto problem = property_list_problem(read.value()))
        return Problem(std::move(*problem));
    return read;
}

std::string new_uuid_text()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

void replace_in_text(plist_t dict, const char* key, const std::string& from, const std::string& to)
{
    const plist_t node = plist_dict_get_item(dict, key);
    // An empty PayloadUUID occurs in every text; replace_all takes it for nothing to replace.
    plist_set_string_val(node, replace_all(text_value(node), from, to).c_str());
}

// A deep copy whose dictionaries list their keys in code-point order. The XML writer keeps
// insertion order, so the order is made by inserting in it.
PropertyList sorted_copy(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        PropertyList copy(plist_new_dict());
        for (const auto& [key, value] : sorted_items(node))
            plist_dict_set_item(copy.get(), key.c_str(), sorted_copy(value).release());
        return copy;
    }
    case PLIST_ARRAY: {
        PropertyList copy(plist_new_array());
        const uint32_t size = plist_array_get_size(node);
        for (uint32_t index = 0; index < size; ++index)
            plist_array_append_item(copy.get(), sorted_copy(plist_array_get_item(node, index)).release());
        return copy;
    }
    default:
        return PropertyList(plist_copy(node));
    }
}

} // namespace

std::string refresh_uuid_plist(const fs::path& profile)
{
    const std::string new_uuid = new_uuid_text();
    const Result<std::string> read = read_profile(profile);
    if (!read && read.problem().kind == Problem::Kind::unreadable)
        throw FileError("Cannot read " + path_to_utf8(profile));
    if (!read)
        throw FileError(file_name_utf8(profile) + " " + read.problem().text);
    const std::string& bytes = read.value();
    const PropertyList root = read_property_list(bytes);
    if (const auto problem = profile_problem(root.get()))
        throw FileError(file_name_utf8(profile) + " " + *problem);

    const plist_t top = root.get();
    const std::string old_uuid = text_value(plist_dict_get_item(top, "PayloadUUID"));
    replace_in_text(first_payload(top), "PayloadIdentifier", old_uuid, new_uuid);
    replace_in_text(top, "PayloadIdentifier", old_uuid, new_uuid);
    plist_set_string_val(plist_dict_get_item(top, "PayloadUUID"), new_uuid.c_str());

    // UTF-8, tab-indented; reals with 17 significant digits, so none is lost.
    rewrite_file_in_place(profile, property_list_xml(sorted_copy(top).get()));
    return new_uuid;
}

std::optional<FileProblem> check_profile(const fs::path& profile)
{
    const Result<std::string> read = read_profile(profile);
    if (!read && read.problem().kind == Problem::Kind::unreadable)
        return FileProblem{file_name_utf8(profile), "cannot be read"};
    if (!read)
        return FileProblem{file_name_utf8(profile), read.problem().text};
    const std::string& bytes = read.value();
    const PropertyList root = read_property_list(bytes);
    if (const auto problem = profile_problem(root.get()))
        return FileProblem{file_name_utf8(profile), *problem};
    return std::nullopt;
}

std::optional<ProfileIdentity> profile_identity(const fs::path& profile)
{
    const Result<std::string> read = read_profile(profile);
    if (!read)
        return std::nullopt;
    const PropertyList root = read_property_list(read.value());
    if (profile_problem(root.get()))
        return std::nullopt;
    const plist_t top = root.get();
    return ProfileIdentity{text_value(plist_dict_get_item(top, "PayloadUUID")),
                           text_value(plist_dict_get_item(top, "PayloadIdentifier")),
                           text_value(plist_dict_get_item(first_payload(top), "PayloadIdentifier"))};
}

} // namespace engine
