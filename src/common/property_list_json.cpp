/*
 * Turns property-list bytes into a JSON value: the limits check, then the parse, then a recursive
 * walk that maps each node by its type. The check must come first, because to_json calls itself
 * for each nested level and relies on the depth having been bounded. property_list_to_json owns
 * the parsed tree; to_json only borrows its nodes.
 */
#include "common/property_list_json.h"

#include "common/property_list.h"
#include "common/property_list_check.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <string>

namespace {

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
    case PLIST_STRING:
    case PLIST_KEY:
        return property_list_text(node);
    case PLIST_DATA: {
        const std::string bytes = property_list_data(node);
        // The explicit length keeps zero bytes inside the data; the bytes 01 02 03 become "AQID".
        return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
    }
    case PLIST_DATE: {
        // Spelled out: Qt's own ISO form writes UTC as "Z" or "+00:00" depending on its release.
        const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc());
        // 86400 seconds give "1970-01-02T00:00:00Z"; a negative count lands before 1970.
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
        // A repeated key keeps its last value, as the assignment overwrites the earlier one.
        for (const auto& [key, value] : property_list_dict_items(node))
            object[key] = to_json(value);
        return object;
    }
    default:
        // A type without a case above becomes JSON null, so its entry keeps its place.
        return nullptr;
    }
}

} // namespace

std::optional<Json> property_list_to_json(std::string_view bytes)
{
    if (property_list_problem(bytes))
        return std::nullopt;
    const PropertyList root = parse_property_list(bytes);
    if (!root)
        return std::nullopt;
    return to_json(root.get());
}
