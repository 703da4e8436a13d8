// The property-list library behind one small interface that reads and writes the same on every
// release the hosts ship (Debian 12 has 2.2; Homebrew, vcpkg and current Linux have 2.6 or 2.7).
// Newer releases also read OpenStep and JSON property lists and changed how buffers are freed and
// dates are read; what the installed header offers is found when the build is configured.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct PropertyListFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
// Owns a tree (a node with its children).
using PropertyList = std::unique_ptr<void, PropertyListFree>;

// The XML or binary property list in bytes; nothing for anything else, whatever else the
// library could read. Trailing NUL bytes after an XML document (found in profiles from the
// wild) are ignored.
PropertyList parse_property_list(std::string_view bytes);

// The tree as UTF-8 XML, tab-indented.
std::string property_list_xml(plist_t root);

// The tree in the binary form.
std::string property_list_binary(plist_t root);

// A date node's seconds since 1970-01-01 00:00:00 UTC.
int64_t property_list_date_unix_seconds(plist_t node);

// A dictionary's keys and values, in the order the library keeps them.
std::vector<std::pair<std::string, plist_t>> property_list_dict_items(plist_t dict);

// The text of a string or key node.
std::string property_list_text(plist_t node);

// The bytes of a data node.
std::string property_list_data(plist_t node);

