#include "engine/passes/refused_field_list.h"

#include "common/json_members.h"
#include "common/visible_text.h"

#include <cstddef>
#include <iterator>
#include <map>
#include <set>
#include <vector>

namespace engine {

namespace {

// Collections named one by one before the rest are only counted: a run of hundreds of packs
// would otherwise fill the stop line.
constexpr std::size_t collections_named = 5;

// The texts of the answer: each key and text value of its JSON (a server may key an error by the
// field's name), and whatever stands in double or single quotes inside them. An answer that is
// not JSON is one text.
void gather_texts(const Json& value, std::set<std::string>& texts);

void gather_quoted(const std::string& text, std::set<std::string>& texts)
{
    texts.insert(text);
    for (const char quote : {'"', '\''}) {
        for (std::size_t open = text.find(quote); open != std::string::npos;) {
            const std::size_t close = text.find(quote, open + 1);
            if (close == std::string::npos)
                break;
            texts.insert(text.substr(open + 1, close - open - 1));
            open = text.find(quote, close + 1);
        }
    }
}

void gather_texts(const Json& value, std::set<std::string>& texts)
{
    if (value.is_string()) {
        gather_quoted(value.get<std::string>(), texts);
    } else if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            gather_quoted(key, texts);
            gather_texts(item, texts);
        }
    } else if (value.is_array()) {
        for (const Json& item : value)
            gather_texts(item, texts);
    }
}

std::set<std::string> answer_texts(std::string_view answer_body)
{
    std::set<std::string> texts;
    const Json parsed = parse_json_or_discarded(answer_body);
    if (parsed.is_discarded())
        gather_quoted(std::string(answer_body), texts);
    else
        gather_texts(parsed, texts);
    return texts;
}

// Where each field this run added to the list came from: "collection B (file)".
struct FieldOrigins {
    std::multimap<std::string, std::string> of_field;
    std::vector<std::string> collections; // those that added fields, in collection order
};

FieldOrigins field_origins(const RunRecord& record, const std::vector<std::string>& collections)
{
    FieldOrigins origins;
    std::size_t index = 0;
    record.visit_collections([&](const Json& collection) {
        const std::string name = index < collections.size() ? collections[index] : text_member(collection, "name");
        ++index;
        bool added_any = false;
        for (const Json& field : member(collection, created_key(Created::custom_fields))) {
            if (is_true(field, "existing"))
                continue;
            added_any = true;
            origins.of_field.emplace(text_member(field, "new_field_name"),
                                     "collection " + shown_text(name) + " (" + shown_text(text_member(field, "file")) + ")");
        }
        if (added_any)
            origins.collections.push_back(shown_text(name));
    });
    return origins;
}

std::string named_collections(const std::vector<std::string>& collections)
{
    std::string text;
    for (std::size_t at = 0; at < collections.size() && at < collections_named; ++at)
        text += (at ? ", " : "") + collections[at];
    if (collections.size() > collections_named)
        text += " and " + std::to_string(collections.size() - collections_named) + " more";
    return text;
}

} // namespace

bool refuses_list_content(long status)
{
    return status == 400 || status == 409 || status == 422;
}

std::string refused_list_origin(std::string_view answer_body, const Json& saved_names, const RunRecord& record,
                                const std::vector<std::string>& collections)
{
    const std::set<std::string> texts = answer_texts(answer_body);
    const FieldOrigins origins = field_origins(record, collections);
    const std::string start = "Every collection saves the run's whole custom-field list; ";
    // The names the answer holds, with how often the list holds each, in the list's order.
    std::vector<std::string> named_order;
    std::map<std::string, std::size_t> copies;
    for (const Json& name : saved_names)
        if (name.is_string() && texts.count(name.get<std::string>()) && copies[name.get<std::string>()]++ == 0)
            named_order.push_back(name.get<std::string>());
    std::string named;
    bool from_a_pack = false;
    for (const std::string& name : named_order) {
        const auto [first, last] = origins.of_field.equal_range(name);
        std::vector<std::string> sources;
        const auto added = static_cast<std::size_t>(std::distance(first, last));
        if (copies[name] > added)
            sources.push_back("the server's own fields");
        for (auto origin = first; origin != last; ++origin)
            sources.push_back(origin->second);
        from_a_pack = from_a_pack || added > 0;
        std::string said = "the field \"" + shown_text(name) + "\" that the answer names ";
        if (copies[name] > 1) {
            said += "is in the list " + std::to_string(copies[name]) + " times, from ";
            for (std::size_t at = 0; at < sources.size(); ++at)
                said += (at ? " and " : "") + sources[at];
        } else {
            said += added ? "comes from " + sources.front() : "is one of the server's own";
        }
        named += (named.empty() ? "" : "; ") + said;
    }
    if (!named.empty())
        return start + named + "." + (from_a_pack ? "  Correct that file, or leave its pack out, and upload again." : "");
    if (origins.collections.empty())
        return start + "it holds only the server's own fields.";
    return start + "the fields this run added to it come from the collection" +
           (origins.collections.size() == 1 ? " " : "s ") + named_collections(origins.collections) + ".";
}

} // namespace engine
