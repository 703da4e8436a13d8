#include "common/property_list.h"

#include <cstdlib>

namespace {

// Property-list dates count from 2001-01-01 00:00:00 UTC.
constexpr int64_t seconds_from_1970_to_2001 = 978307200;

enum class Form { xml, binary };

// The library frees what it allocated: on Windows it may use another C runtime than the program.
void free_buffer(char* buffer, [[maybe_unused]] Form form)
{
#ifdef ZT_PLIST_HAS_MEM_FREE
    plist_mem_free(buffer);
#else
    if (form == Form::xml)
        plist_to_xml_free(buffer);
    else
        plist_to_bin_free(buffer);
#endif
}

// The same for what the library allocated otherwise (texts, keys, iterators). Releases before
// 2.3 have no call for it; they are used on Linux only, where there is one C runtime.
void free_memory(void* memory)
{
#ifdef ZT_PLIST_HAS_MEM_FREE
    plist_mem_free(memory);
#else
    std::free(memory);
#endif
}

std::string take_text(char* text)
{
    std::string result = text ? text : "";
    free_memory(text);
    return result;
}

std::string take_buffer(char* buffer, uint32_t length, Form form)
{
    std::string bytes(buffer ? buffer : "", buffer ? length : 0);
    if (buffer)
        free_buffer(buffer, form);
    return bytes;
}

bool is_binary(std::string_view bytes)
{
    return bytes.starts_with("bplist00");
}

} // namespace

PropertyList parse_property_list(std::string_view bytes)
{
    plist_t root = nullptr;
    if (is_binary(bytes)) {
        if (bytes.size() <= UINT32_MAX)
            plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        return PropertyList(root);
    }
    // The XML reader is called directly: the general entry point of newer releases would also
    // take OpenStep and JSON text, which a profile or a preference file never is.
    while (bytes.ends_with('\0'))
        bytes.remove_suffix(1);
    if (!bytes.empty() && bytes.size() <= UINT32_MAX)
        plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    return PropertyList(root);
}

std::string property_list_xml(plist_t root)
{
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    return take_buffer(xml, length, Form::xml);
}

std::string property_list_binary(plist_t root)
{
    char* binary = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &binary, &length);
    return take_buffer(binary, length, Form::binary);
}

int64_t property_list_date_unix_seconds(plist_t node)
{
#ifdef ZT_PLIST_HAS_UNIX_DATE
    int64_t seconds = 0;
    plist_get_unix_date_val(node, &seconds);
    return seconds;
#else
    int32_t seconds = 0;
    int32_t microseconds = 0;
    plist_get_date_val(node, &seconds, &microseconds);
    return seconds + seconds_from_1970_to_2001;
#endif
}

std::vector<std::pair<std::string, plist_t>> property_list_dict_items(plist_t dict)
{
    std::vector<std::pair<std::string, plist_t>> items;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(dict, &iterator);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, iterator, &key, &value);
        std::string name = take_text(key);
        if (!value)
            break;
        items.emplace_back(std::move(name), value);
    }
    free_memory(iterator);
    return items;
}

std::string property_list_text(plist_t node)
{
    char* text = nullptr;
    if (plist_get_node_type(node) == PLIST_KEY)
        plist_get_key_val(node, &text);
    else
        plist_get_string_val(node, &text);
    return take_text(text);
}

std::string property_list_data(plist_t node)
{
    char* bytes = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &bytes, &length);
    std::string data(bytes ? bytes : "", bytes ? static_cast<std::size_t>(length) : 0);
    free_memory(bytes);
    return data;
}
