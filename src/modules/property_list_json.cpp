#include "modules/property_list_json.h"

#include "common/property_list.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>
#include <string>

namespace {

std::string take_c_string(char* text)
{
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

Json to_json(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return value;
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return value;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        return take_c_string(text);
    }
    case PLIST_KEY: {
        char* text = nullptr;
        plist_get_key_val(node, &text);
        return take_c_string(text);
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        const QByteArray data(bytes, static_cast<qsizetype>(length));
        std::free(bytes);
        return data.toBase64().toStdString();
    }
    case PLIST_DATE: {
        // Spelled out: Qt's own ISO form writes UTC as "Z" or "+00:00" depending on its release.
        const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc());
        return epoch.addSecs(property_list_date_unix_seconds(node))
            .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))
            .toStdString();
    }
    case PLIST_ARRAY: {
        Json array = Json::array();
        const uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i)
            array.push_back(to_json(plist_array_get_item(node, i)));
        return array;
    }
    case PLIST_DICT: {
        Json object = Json::object();
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            if (key == nullptr)
                break;
            object[take_c_string(key)] = to_json(value);
        }
        std::free(iterator);
        return object;
    }
    default:
        return nullptr;
    }
}

} // namespace

std::optional<Json> property_list_to_json(std::string_view bytes)
{
    const PropertyList root = parse_property_list(bytes);
    if (!root)
        return std::nullopt;
    return to_json(root.get());
}
