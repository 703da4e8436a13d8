/*
 * Replaces the parts of a run's output that vary between runs with stable labels. A Masks object
 * is filled first, with folders and with the identifiers of a state, and then applied to strings
 * or to whole JSON values, whose strings json() hands to text(). UUID labels are handed out during
 * masking, so the order of the calls decides their numbers.
 */
#include "support/masking.h"

#include "common/replace_all.h"
#include "support/test_support.h"

#include <algorithm>
#include <regex>

namespace e2e {

namespace {

struct IdRange {
    const char* table;
    const char* label;
    long long first;
};

constexpr IdRange id_ranges[] = {
    {"payloads", "payload", 90001},         {"smart_groups", "smart group", 80001},
    {"deployments", "deployment", 70001},   {"query_groups", "query group", 60001},
    {"queries", "query", 50001},
};
// Payloads, for example, run from 90001 to 99999: the upper bound 90001 + 9999 is excluded, so
// neighbouring ranges never meet.
constexpr long long range_size = 9999;

// A version 4 UUID as the uploader writes it: lower case.
const std::regex fresh_uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
const std::regex digits("[0-9]+");
// The local start time that names a run's log in cache/logs.
const std::regex run_stamp("[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}(_[0-9]+)?(\\.log|\\.json)");

} // namespace

Json id_ranges_seed()
{
    Json next = Json::object();
    for (const IdRange& range : id_ranges)
        next[range.table] = range.first;
    return next;
}

void Masks::add_folder(const std::filesystem::path& folder, const std::string& label)
{
    folders_.emplace_back(folder.string(), label);
    // If /tmp/w were replaced before /tmp/w/base, the longer path would no longer be found, so
    // longer ones go first.
    std::stable_sort(folders_.begin(), folders_.end(),
                     [](const auto& left, const auto& right) { return left.first.size() > right.first.size(); });
}

void Masks::learn_identifiers(const Json& state)
{
    for (const IdRange& range : id_ranges) {
        std::vector<long long> ids;
        for (const Json& object : state.value(range.table, Json::array()))
            if (object.contains("id") && object["id"].is_number_integer()) {
                const long long id = object["id"].get<long long>();
                if (id >= range.first && id < range.first + range_size)
                    ids.push_back(id);
            }
        std::sort(ids.begin(), ids.end());
        // Ranks follow the ids present in the state: 90001 and 90004 become "<payload 1>" and
        // "<payload 2>", whatever the gap.
        for (std::size_t rank = 0; rank < ids.size(); ++rank)
            identifiers_[ids[rank]] = "<" + std::string(range.label) + " " + std::to_string(rank + 1) + ">";
    }
}

std::string Masks::identifier_label(long long id) const
{
    const auto found = identifiers_.find(id);
    return found == identifiers_.end() ? std::string() : found->second;
}

std::string Masks::text(const std::string& input)
{
    std::string text = input;
    for (const auto& [folder, label] : folders_)
        text = replace_all(text, folder, label);
    // Only the extension is kept, so a stamp with or without the _N suffix reads the same.
    text = std::regex_replace(text, run_stamp, "<run stamp>$2");

    // UUIDs go before plain numbers, since a leading group such as 00090001 would otherwise be
    // read as identifier 90001.
    std::string uuids_masked;
    auto last = text.cbegin();
    for (std::sregex_iterator match(text.begin(), text.end(), fresh_uuid), end; match != end; ++match) {
        uuids_masked.append(last, (*match)[0].first);
        auto [known, added] = uuids_.try_emplace(match->str(), "");
        // The new entry already counts in size(), so the first UUID is number 1.
        if (added)
            known->second = "<uuid " + std::to_string(uuids_.size()) + ">";
        uuids_masked += known->second;
        last = (*match)[0].second;
    }
    uuids_masked.append(last, text.cend());

    std::string masked;
    last = uuids_masked.cbegin();
    for (std::sregex_iterator match(uuids_masked.begin(), uuids_masked.end(), digits), end; match != end; ++match) {
        masked.append(last, (*match)[0].first);
        const std::string number = match->str();
        // Eleven digits at most fit a long long, so std::stoll can't overflow; longer numbers stay
        // as they are.
        const std::string label = number.size() < 12 ? identifier_label(std::stoll(number)) : std::string();
        masked += label.empty() ? number : label;
        last = (*match)[0].second;
    }
    masked.append(last, uuids_masked.cend());
    return masked;
}

Json Masks::json(const Json& value)
{
    if (value.is_object()) {
        Json masked = Json::object();
        // Keys aren't masked, only the values under them.
        for (const auto& [key, member] : value.items())
            masked[key] = json(member);
        return masked;
    }
    if (value.is_array()) {
        Json masked = Json::array();
        for (const Json& item : value)
            masked.push_back(json(item));
        return masked;
    }
    if (value.is_string())
        return text(value.get<std::string>());
    // An identifier changes type here, from a number to a string.
    if (value.is_number_integer()) {
        const std::string label = identifier_label(value.get<long long>());
        return label.empty() ? value : Json(label);
    }
    return value;
}

} // namespace e2e
