/*
 * Turns the findings of checked packs into text lines, a counts line, a JSON object and an exit
 * status. A finding carries only its rule, so the severity is looked up through rule_row each
 * time, which keeps the four results in agreement. The counts line and the status both start from
 * counts_of. Nothing is kept between calls.
 */
#include "engine/run/pack_check_report.h"

#include "common/visible_text.h"

namespace engine {

namespace {

struct Counts {
    std::size_t errors = 0;
    std::size_t warnings = 0;
};

Counts counts_of(const std::vector<PackCheck>& packs)
{
    Counts counts;
    // The conditional yields the counter itself, not a copy, so the increment lands in counts. Any
    // severity other than error goes to the warnings.
    for (const PackCheck& pack : packs)
        for (const Finding& finding : pack.findings)
            ++(rule_row(finding.rule).severity == Severity::error ? counts.errors : counts.warnings);
    return counts;
}

// counted(1, "pack") gives "1 pack", while 0 and 2 give "0 packs" and "2 packs"; the word must
// form its plural with a plain "s".
std::string counted(std::size_t count, const std::string& word)
{
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

} // namespace

std::string finding_line(const PackCheck& pack, const Finding& finding)
{
    const RuleRow& rule = rule_row(finding.rule);
    std::string line = visible_text(pack.pack) + ": ";
    if (finding.member)
        line += visible_text(*finding.member) + ": ";
    return line + std::string(severity_text(rule.severity)) + " " + std::string(rule.id) + ": " +
           visible_text(finding.message);
}

std::string counts_line(const std::vector<PackCheck>& packs, bool strict)
{
    const Counts counts = counts_of(packs);
    std::string line = "Checked " + counted(packs.size(), "pack") + ": " + counted(counts.errors, "error") + ", " +
                       counted(counts.warnings, "warning");
    if (strict && counts.warnings > 0)
        line += " (warnings count as errors with --strict)";
    return line + ".";
}

Json pack_check_json(const std::vector<PackCheck>& packs)
{
    Json listed = Json::array();
    for (const PackCheck& pack : packs) {
        Json findings = Json::array();
        for (const Finding& finding : pack.findings) {
            const RuleRow& rule = rule_row(finding.rule);
            // Texts go in as they are, without visible_text, unlike in finding_line. A finding
            // without a member still has the key, with null.
            findings.push_back({{"severity", severity_text(rule.severity)},
                                {"rule", rule.id},
                                {"member", finding.member ? Json(*finding.member) : Json(nullptr)},
                                {"message", finding.message}});
        }
        listed.push_back({{"pack", pack.pack},
                          {"collection", pack.collection ? Json(*pack.collection) : Json(nullptr)},
                          {"findings", std::move(findings)}});
    }
    return {{"packs", std::move(listed)}};
}

int pack_check_status(const std::vector<PackCheck>& packs, bool strict)
{
    const Counts counts = counts_of(packs);
    // Two warnings and no error give 0, or 1 when strict.
    return counts.errors > 0 || (strict && counts.warnings > 0) ? 1 : 0;
}

} // namespace engine
