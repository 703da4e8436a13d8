/*
 * Walks a run record from its top down, testing the type of the members that the rule tables name.
 * record_form_problem leads one FormCheck through the record: MemberRule tables give the types of
 * fixed members, and record_kinds gives the kinds of objects a collection may hold. Each step down
 * hands on the JSON pointer so far, so the sentence can say where the mismatch is. The first
 * problem stays in the checker, and once it is set every later check returns at once. A missing
 * member passes.
 */
#include "engine/record/record_form.h"

#include "engine/record/record_kinds.h"

#include <functional>
#include <string_view>

namespace engine {

namespace {

// What a member may hold.
enum Allowed : unsigned {
    null = 1u << 0,
    text = 1u << 1,
    yes_or_no = 1u << 2,
    whole_number = 1u << 3,
    count = 1u << 4, // a whole number from 0
    list = 1u << 5,
    object = 1u << 6,
    // Bit 7 has no name of its own: a number such as 1.5 fits only where any_scalar is asked for.
    any_scalar = null | text | yes_or_no | whole_number | count | (1u << 7), // and other numbers
};

bool fits(const Json& value, unsigned allowed)
{
    switch (value.type()) {
    case Json::value_t::null:
        return allowed & null;
    case Json::value_t::string:
        return allowed & text;
    case Json::value_t::boolean:
        return allowed & yes_or_no;
    // The parser keeps a number from 0 up as unsigned and one below 0 as signed, so 404 fits with
    // either the count or the whole_number bit, while -1 needs whole_number.
    case Json::value_t::number_unsigned:
        return allowed & (count | whole_number);
    case Json::value_t::number_integer:
        return allowed & whole_number;
    case Json::value_t::number_float:
        return allowed & (1u << 7);
    case Json::value_t::array:
        return allowed & list;
    case Json::value_t::object:
        return allowed & object;
    default:
        return false;
    }
}

std::string held(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::string:
        return "text";
    case Json::value_t::boolean:
        return "true or false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    case Json::value_t::array:
        return "a list";
    case Json::value_t::object:
        return "an object";
    default:
        return "something else";
    }
}

// Words for the allowed types, joined in a fixed order: text | count | null becomes "text or a
// whole number from 0 or null".
std::string wanted(unsigned allowed)
{
    if (allowed == any_scalar)
        return "a single value";
    std::string words;
    auto add = [&words](std::string_view word) { words += (words.empty() ? "" : " or ") + std::string(word); };
    if (allowed & text)
        add("text");
    if (allowed & count)
        add("a whole number from 0");
    else if (allowed & whole_number)
        add("a whole number");
    if (allowed & yes_or_no)
        add("true or false");
    if (allowed & list)
        add("a list");
    if (allowed & object)
        add("an object");
    if (allowed & null)
        add("null");
    return words;
}

// Escapes a key for a JSON pointer, where / parts the steps and ~ starts an escape: a/b~c becomes
// a~1b~0c. Going letter by letter keeps the ~ of an escape just written from being escaped again.
std::string escaped_token(std::string_view key)
{
    std::string token;
    for (char letter : key)
        token += letter == '~' ? "~0" : letter == '/' ? "~1" : std::string(1, letter);
    return token;
}

struct MemberRule {
    std::string_view key;
    unsigned allowed;
};

// Members of an entry, whatever its kind: what the resume decides by, and what it hands on.
constexpr MemberRule entry_rules[] = {
    {"file", text},
    {"sent", yes_or_no},
    {"answered", yes_or_no},
    {"refused_status", whole_number},
    // Identifiers are handed on to the server: the server's own whole numbers, the Admin tool's
    // text, or a plan's "new".
    {"id", text | count | null},
    {"payload_uuid", text},
    {"field_name", text},
    {"new_field_name", text},
    {"new_display_name", text},
    {"existing", yes_or_no},
    {"field_count", count},
    {"field_names", list},
    {"parent_id", text | count | null},
    {"fileset_group_id", text | count | null},
    {"file_id", any_scalar},
    {"items", list},
    {"queries", list},
    {"output", text | null},
};

// size must be a count because check_packs later compares it only when it is an unsigned number.
constexpr MemberRule pack_rules[] = {{"file", text}, {"size", count}, {"sha256", text}};

constexpr MemberRule end_rules[] = {{"result", text}, {"step", text}, {"collection", text | null},
                                    {"reason", text}, {"admin_path", text}, {"problems", list},
                                    {"cut_write", object}, {"status", whole_number | null}};

constexpr MemberRule record_rules[] = {
    {"kind", text},         {"program_version", text}, {"host", text},   {"server", text},
    {"started", text},      {"ended", text | null},    {"log_file", text | null},
    {"resumed_from", object}, {"packs", list},         {"saved_field_names", list | null},
    {"collections", list},  {"model_update", object},  {"end", object | null},
};

class FormCheck {
public:
    std::optional<std::string> problem;

    // True only when the value fits and nothing failed before, so a caller can take it as leave to
    // go down into the value. A mismatch becomes a whole sentence, for example "its member
    // /packs/0/size is text, where a whole number from 0 belongs".
    bool check(const Json& value, unsigned allowed, const std::string& pointer)
    {
        if (problem)
            return false;
        if (fits(value, allowed))
            return true;
        problem = "its member " + pointer + " is " + held(value) + ", where " + wanted(allowed) + " belongs";
        return false;
    }

    // The members the rules name, where present.
    template <std::size_t size>
    void members(const Json& object, const MemberRule (&rules)[size], const std::string& pointer)
    {
        for (const MemberRule& rule : rules) {
            const auto found = object.find(rule.key);
            if (found != object.end())
                check(*found, rule.allowed, pointer + "/" + escaped_token(rule.key));
        }
    }

    // Every item of a list by the same rule; items checked further by each_item.
    void items(const Json& list, unsigned allowed, const std::string& pointer,
               const std::function<void(const Json&, const std::string&)>& each_item = {})
    {
        for (std::size_t index = 0; index < list.size() && !problem; ++index) {
            const std::string at = pointer + "/" + std::to_string(index);
            // each_item runs only for an item of the allowed type, so entry and the other
            // callbacks can count on an object.
            if (check(list[index], allowed, at) && each_item)
                each_item(list[index], at);
        }
    }

    // Checks the types of the entry's members first, then the items of its three lists. members
    // gives no result, so each list is tested with is_array before its items are read.
    void entry(const Json& entry, const std::string& pointer)
    {
        members(entry, entry_rules, pointer);
        if (const auto names = entry.find("field_names"); names != entry.end() && names->is_array())
            items(*names, text, pointer + "/field_names");
        if (const auto ids = entry.find("items"); ids != entry.end() && ids->is_array())
            items(*ids, any_scalar, pointer + "/items");
        if (const auto queries = entry.find("queries"); queries != entry.end() && queries->is_array())
            items(*queries, object, pointer + "/queries");
    }

    // The kinds of objects a collection (or what it took over, "resumed") holds.
    void kinds(const Json& holder, const std::string& pointer)
    {
        for (const RecordKind& kind : record_kinds) {
            const std::string key(kind.key);
            const auto found = holder.find(key);
            if (found == holder.end())
                continue;
            const std::string at = pointer + "/" + key;
            // A list kind must be a list, even an empty one, while a single kind may also be null,
            // which passes the check but has no entry to go into.
            if (kind.list) {
                if (check(*found, list, at))
                    items(*found, object, at,
                          [this](const Json& item, const std::string& item_at) { entry(item, item_at); });
            } else if (check(*found, object | null, at) && found->is_object()) {
                entry(*found, at);
            }
        }
    }

    void collection(const Json& collection, const std::string& pointer)
    {
        for (const std::string_view key : {"name", "pack"})
            if (const auto found = collection.find(key); found != collection.end())
                check(*found, text | null, pointer + "/" + std::string(key));
        kinds(collection, pointer);
        // What was taken over has the same shape as the collection's own objects, so kinds runs a
        // second time, with pointers such as /collections/0/resumed/profiles.
        if (const auto resumed = collection.find("resumed"); resumed != collection.end())
            if (check(*resumed, object, pointer + "/resumed"))
                kinds(*resumed, pointer + "/resumed");
    }
};

} // namespace

std::optional<std::string> record_form_problem(const Json& record)
{
    FormCheck form;
    // The whole record has no pointer to name, so words take its place. The checks below count on
    // an object.
    if (!form.check(record, object, "(the whole record)"))
        return form.problem;
    // Outer types come first, so the problem reported is the first in the order of these checks,
    // not in the order of the file: an end that is text is named before a bad item in packs.
    form.members(record, record_rules, "");
    if (const auto packs = record.find("packs"); packs != record.end() && packs->is_array())
        form.items(*packs, object, "/packs",
                   [&form](const Json& pack, const std::string& at) { form.members(pack, pack_rules, at); });
    if (const auto names = record.find("saved_field_names"); names != record.end() && names->is_array())
        form.items(*names, text, "/saved_field_names");
    if (const auto collections = record.find("collections"); collections != record.end() && collections->is_array())
        form.items(*collections, object, "/collections",
                   [&form](const Json& collection, const std::string& at) { form.collection(collection, at); });
    if (const auto end = record.find("end"); end != record.end() && end->is_object())
        form.members(*end, end_rules, "/end");
    if (const auto from = record.find("resumed_from"); from != record.end() && from->is_object())
        for (const std::string_view key : {"record", "started"})
            if (const auto found = from->find(key); found != from->end())
                form.check(*found, text, "/resumed_from/" + std::string(key));
    if (const auto update = record.find("model_update"); update != record.end() && update->is_object())
        if (const auto sent = update->find("sent"); sent != update->end())
            form.check(*sent, yes_or_no, "/model_update/sent");
    // Empty when no check failed. Absent members are not reported, so ResumedRun::read tests on
    // its own for the lists it needs.
    return form.problem;
}

} // namespace engine
