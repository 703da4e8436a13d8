/*
 * Supplies the fixed input of a full run and turns the simulator's log into text for comparison.
 * Packs are described as data, with the query members built by query_file; request_lines passes
 * paths through the caller's Masks, so identifiers are labelled only if those masks learned them
 * beforehand.
 */
#include "support/full_run_packs.h"

namespace e2e {

namespace {

std::string query_file(int id, const std::string& name)
{
    return Json{{"id", id}, {"name", name}, {"query", "SELECT device_name FROM devices"}}.dump(2) + "\n";
}

} // namespace

const std::vector<std::pair<std::string, std::string>>& full_run_sample_packs()
{
    static const std::vector<std::pair<std::string, std::string>> packs{
        {"macos", "macOS Security Essentials"},  {"macos", "macOS Accessibility Defaults"},
        {"windows", "Windows Endpoint Baseline"}, {"ios", "iOS Wi-Fi Onboarding"},
        {"android", "Android Fleet Inventory"},   {"tvos", "Apple TV Conference Rooms"},
        {"reports", "Device Health Reports"},
    };
    return packs;
}

const std::vector<MadePack>& full_run_host_rule_packs()
{
    // Members are listed in the order they are to have in the zip; the doubled backslash in the
    // source is a single one in the member name.
    static const std::vector<MadePack> packs{
        {"windows",
         "Host Rules.zip",
         {{"Host Rules/", ""},
          {"Host Rules/IQ_Aspect 16:9.json", query_file(61, "Displays by aspect ratio")},
          {"Host Rules/iq_lower case.json", query_file(62, "Query file named in lower case")},
          {"Host Rules\\IQ_Backslash.json", query_file(63, "Member named with a backslash")},
          {"Host Rules/Notes.CUSTOMFIELDS", R"([{"field_name": "cf_host_notes", "display_name": "Host Notes"}])"}}},
        {"windows",
         "Capital Suffix.ZIP",
         {{"Capital Suffix/", ""}, {"Capital Suffix/IQ_Windows Only.json", query_file(71, "Windows only")}}},
    };
    return packs;
}

// An answered request gives, for example, "GET 443 /a -> 200"; a null status gives "no answer",
// and a fault follows in parentheses. Masks isn't const because masking a path can number a UUID
// met for the first time.
std::string request_lines(const std::vector<Json>& requests, Masks& masks)
{
    std::string lines;
    for (const Json& request : requests) {
        lines += request["method"].get<std::string>() + " " + std::to_string(request["port"].get<int>()) + " " +
                 masks.text(request["path"].get<std::string>()) + " -> " +
                 (request["status"].is_null() ? std::string("no answer") : request["status"].dump());
        if (request.contains("fault"))
            lines += " (" + request["fault"].get<std::string>() + ")";
        lines += "\n";
    }
    return lines;
}

} // namespace e2e
