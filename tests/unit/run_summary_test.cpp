// The summary that ends every run, read from its record: only writes the server took count, the
// custom fields once a save of their list was taken, a fileset group once a fileset went into it,
// objects taken over from a stopped run not at all.
#include "engine/record/run_record.h"
#include "engine/record/run_summary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using engine::Created;
using engine::RunRecord;

namespace {

// A collection as a run makes it: the custom-field names chosen, one save, then one write of
// each kind; every write taken unless the case says otherwise.
void full_collection(RunRecord& record, std::size_t index, const std::string& name)
{
    // The calls below find the collection by its index alone, so the caller must pass the position
    // this add gives it: 0 for the first collection, 1 for the second.
    record.add_collection(name, name + ".zip");
    // Custom fields are only noted here, with no sent or answered of their own. They start to
    // count when the save below is answered.
    record.note(index, Created::custom_fields, {{"file", "a.customfields"}, {"new_field_name", "cf_a"}});
    record.note(index, Created::custom_fields, {{"file", "b.customfields"}, {"new_field_name", "cf_b"}});
    record.sent(index, Created::custom_field_saves, {{"field_count", 2}});
    record.answered(index, Created::custom_field_saves);
    record.sent(index, Created::smart_groups, {{"file", "SG_A.json"}});
    record.answered(index, Created::smart_groups, {{"id", 1}, {"name", "A"}});
    // The name alone counts for nothing. The group becomes 1 because filesets are answered after
    // it; the case of the failed import makes the same note and expects 0.
    record.note(index, Created::fileset_group, {{"name", name}});
    // Each import is answered before the next is sent, because answered() is given only the index
    // and the kind and never the file it belongs to.
    for (const char* file : {"one.fileset", "two.fileset"}) {
        record.sent(index, Created::filesets, {{"file", file}});
        record.answered(index, Created::filesets, {{"id", "f"}});
    }
    record.sent(index, Created::profiles, {{"file", "Dock.mobileconfig"}});
    record.answered(index, Created::profiles, {{"id", 3}});
    // A move is part of a whole collection but has no entry in counts_of, since it creates no
    // object.
    record.sent(index, Created::move, {{"parent_id", 1}, {"items", Json::array()}});
    record.answered(index, Created::move);
    record.sent(index, Created::deployment, {{"name", name}});
    record.answered(index, Created::deployment);
    record.sent(index, Created::query_group, {{"name", name}});
    record.answered(index, Created::query_group, {{"id", 4}});
    // Three queries against two filesets and one profile keep the expected numbers apart, so a
    // count read from the wrong kind is likely to show.
    for (const char* file : {"IQ_1.json", "IQ_2.json", "IQ_3.json"}) {
        record.sent(index, Created::queries, {{"file", file}});
        record.answered(index, Created::queries, {{"id", 5}, {"name", file}});
    }
    // A dashboard is noted without being sent or answered, and the note is enough to count it. The
    // summary accordingly says "written" for it where the other kinds say "created".
    record.note(index, Created::dashboards, {{"file", "DR_A.json"}});
}

// Puts a label before each number so that a failed comparison names the kind that is off. The
// vectors are compared by position, so the order here must stay the order of the lists in
// count_cases.
std::vector<std::string> counts_of(const engine::CreatedCounts& counts)
{
    return {"custom fields " + std::to_string(counts[Created::custom_fields]),
            "smart groups " + std::to_string(counts[Created::smart_groups]),
            "fileset groups " + std::to_string(counts[Created::fileset_group]),
            "filesets " + std::to_string(counts[Created::filesets]),
            "profiles " + std::to_string(counts[Created::profiles]),
            "deployments " + std::to_string(counts[Created::deployment]),
            "query groups " + std::to_string(counts[Created::query_group]),
            "queries " + std::to_string(counts[Created::queries]),
            "dashboards " + std::to_string(counts[Created::dashboards])};
}

// One way a run can go: make fills an empty record, and counts holds what created_counts must then
// give, in the order of counts_of.
struct CountCase {
    const char* name;
    std::function<void(RunRecord&)> make;
    std::vector<std::string> counts;
};

const CountCase count_cases[] = {
    {"nothing sent", [](RunRecord&) {},
     {"custom fields 0", "smart groups 0", "fileset groups 0", "filesets 0", "profiles 0", "deployments 0",
      "query groups 0", "queries 0", "dashboards 0"}},
    // The first collection is put away while the second is worked on: both are counted.
    {"two whole collections",
     [](RunRecord& record) {
         // Index 0 must be filled before index 1. Each collection brings two custom fields and
         // three queries, which makes the 4 and 6 expected below.
         full_collection(record, 0, "A");
         full_collection(record, 1, "B");
     },
     {"custom fields 4", "smart groups 2", "fileset groups 2", "filesets 4", "profiles 2", "deployments 2",
      "query groups 2", "queries 6", "dashboards 2"}},
    {"deployment refused",
     [](RunRecord& record) {
         full_collection(record, 0, "A");
         // full_collection has already had a deployment answered. A collection holds a single
         // deployment, so this send takes the place of that one, and the refusal leaves 0, not 1.
         record.sent(0, Created::deployment, {{"name", "B"}});
         // refused() takes a status and nothing else, so it applies to the write sent last and has
         // to follow that send directly.
         record.refused(400);
     },
     {"custom fields 2", "smart groups 1", "fileset groups 1", "filesets 2", "profiles 1", "deployments 0",
      "query groups 1", "queries 3", "dashboards 1"}},
    {"query sent without an answer",
     [](RunRecord& record) {
         full_collection(record, 0, "A");
         // Queries form a list, so this one joins the three answered ones instead of replacing
         // them. Without an answer it adds nothing and the count stays at 3.
         record.sent(0, Created::queries, {{"file", "IQ_4.json"}});
     },
     {"custom fields 2", "smart groups 1", "fileset groups 1", "filesets 2", "profiles 1", "deployments 1",
      "query groups 1", "queries 3", "dashboards 1"}},
    {"custom fields chosen, their save refused",
     [](RunRecord& record) {
         record.add_collection("A", "A.zip");
         record.note(0, Created::custom_fields, {{"file", "a.customfields"}, {"new_field_name", "cf_a"}});
         // The field stays noted in the record after the refusal, yet 0 is expected: the note
         // shows a choice, and only a save that was taken turns it into a created field.
         record.sent(0, Created::custom_field_saves, {{"field_count", 1}});
         record.refused(400);
     },
     {"custom fields 0", "smart groups 0", "fileset groups 0", "filesets 0", "profiles 0", "deployments 0",
      "query groups 0", "queries 0", "dashboards 0"}},
    // Every save sends the whole list: the first collection's save created the second's fields too.
    {"second collection's save not answered",
     [](RunRecord& record) {
         record.add_collection("A", "A.zip");
         record.note(0, Created::custom_fields, {{"file", "a.customfields"}, {"new_field_name", "cf_a"}});
         record.add_collection("B", "B.zip");
         // The second collection's field has to be noted before the first save is sent, as only
         // then is it in the list which that save carries.
         record.note(1, Created::custom_fields, {{"file", "b.customfields"}, {"new_field_name", "cf_b"}});
         record.sent(0, Created::custom_field_saves, {{"field_count", 2}});
         record.answered(0, Created::custom_field_saves);
         // This later save stays open without taking anything back. The answered one already
         // covers both fields, so the count is 2, not 1 for the first collection alone.
         record.sent(1, Created::custom_field_saves, {{"field_count", 2}});
     },
     {"custom fields 2", "smart groups 0", "fileset groups 0", "filesets 0", "profiles 0", "deployments 0",
      "query groups 0", "queries 0", "dashboards 0"}},
    // A further field of a file that the list held already was used, not created.
    {"a file's further fields, one on the server already",
     [](RunRecord& record) {
         record.add_collection("A", "A.zip");
         record.note(0, Created::custom_fields, {{"file", "a.customfields"}, {"new_field_name", "cf_a_1"}});
         // Fields are counted one by one, not by file: this one and the one before share a file
         // and make 2.
         record.note(0, Created::custom_fields, {{"file", "a.customfields"}, {"new_field_name", "cf_new"}});
         record.note(0, Created::custom_fields,
                     {{"file", "a.customfields"}, {"new_field_name", "cf_old"}, {"existing", true}});
         // The number sent is the length of the list, which can hold more than this run chose.
         // With 5 sent and three fields noted, one of them existing, the count is still 2.
         record.sent(0, Created::custom_field_saves, {{"field_count", 5}});
         record.answered(0, Created::custom_field_saves);
     },
     {"custom fields 2", "smart groups 0", "fileset groups 0", "filesets 0", "profiles 0", "deployments 0",
      "query groups 0", "queries 0", "dashboards 0"}},
    {"fileset group named, its first import failed",
     [](RunRecord& record) {
         record.add_collection("A", "A.zip");
         record.note(0, Created::fileset_group, {{"name", "A"}});
         // With its only import unanswered, neither the fileset nor the group counts.
         record.sent(0, Created::filesets, {{"file", "one.fileset"}});
     },
     {"custom fields 0", "smart groups 0", "fileset groups 0", "filesets 0", "profiles 0", "deployments 0",
      "query groups 0", "queries 0", "dashboards 0"}},
    {"objects taken over from a stopped run",
     [](RunRecord& record) {
         record.add_collection("A", "A.zip");
         // The entry is marked sent and answered just like one of this run's own, so the marks
         // cannot tell them apart. It stays out of the count because it was entered through
         // resumed().
         record.resumed(0, Created::smart_groups, {{"file", "SG_A.json"}, {"sent", true}, {"answered", true}, {"id", 1}});
         record.resumed(0, Created::deployment, {{"name", "A"}, {"sent", true}, {"answered", true}});
         // A write this run makes itself still counts in a collection that has objects taken over,
         // hence the single query group.
         record.sent(0, Created::query_group, {{"name", "A"}});
         record.answered(0, Created::query_group, {{"id", 4}});
     },
     {"custom fields 0", "smart groups 0", "fileset groups 0", "filesets 0", "profiles 0", "deployments 0",
      "query groups 1", "queries 0", "dashboards 0"}},
};

} // namespace

// Each row starts from a fresh record, so rows cannot affect each other. The trace names the row
// in a failure, and EXPECT_EQ lets the remaining rows run.
TEST(CreatedCounts, Table_OnlyWhatTheServerTookByThisRun)
{
    for (const CountCase& test : count_cases) {
        SCOPED_TRACE(test.name);
        RunRecord record;
        test.make(record);
        EXPECT_EQ(counts_of(engine::created_counts(record)), test.counts);
    }
}

TEST(RunSummaryLines, EveryKindThenWhatMayExistTwiceThenTheRecord)
{
    RunRecord record;
    full_collection(record, 0, "A");

    // The objects that may exist twice and the record's path are handed in by the caller; the
    // numbers come from the record. The whole text is compared, so wording, indent and order are
    // all fixed here, as is the line break that opens the heading.
    EXPECT_EQ(engine::run_summary_lines(record,
                                          {"the smart group \"A\"", "the deployment \"A\""},
                                          "/base/cache/logs/2026-12-15_11-41-30.json"),
              (std::vector<std::string>{
                  "\nSummary of this run:",
                  "    Custom fields created: 2",
                  "    Smart groups created: 1",
                  "    Fileset groups created: 1",
                  "    Filesets created: 2",
                  "    Profiles created: 1",
                  "    Deployments created: 1",
                  "    Query groups created: 1",
                  "    Queries created: 3",
                  "    Dashboards written: 1",
                  "    May exist twice on the server: the smart group \"A\", the deployment \"A\"",
                  "    Record of this run: /base/cache/logs/2026-12-15_11-41-30.json",
              }));
}

// An empty list and an empty path must still give their two lines, in words that say so, instead
// of dropping them or leaving the end blank.
TEST(RunSummaryLines, NothingTwiceAndNoRecordKept_SaidSo)
{
    const std::vector<std::string> lines = engine::run_summary_lines(RunRecord(), {}, "");

    // An assertion that ends the test, because size() is unsigned: with fewer than two lines,
    // size() - 2 would wrap round and read far outside the vector.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "    May exist twice on the server: none");
    EXPECT_EQ(lines.back(), "    Record of this run: not kept");
}
