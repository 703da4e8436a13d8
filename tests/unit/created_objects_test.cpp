// The objects a run's record shows on the server, named as the log names them, and which of them
// a later run over the same packs created again: the same kind, collection and pack file.
#include "engine/record/created_objects.h"
#include "engine/record/run_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using engine::Created;
using engine::RunRecord;

namespace {

std::vector<std::string> shown(const std::vector<engine::CreatedObject>& objects)
{
    std::vector<std::string> names;
    for (const engine::CreatedObject& object : objects)
        names.push_back(object.shown);
    return names;
}

// A write of the collection, answered or not.
void write(RunRecord& record, std::size_t collection, Created kind, Json members, bool answered = true)
{
    record.sent(collection, kind, std::move(members));
    if (answered)
        record.answered(collection, kind, {{"id", 7}});
}

// Two collections as a run over both packs leaves them when it stops in the second one's queries.
RunRecord stopped_run()
{
    RunRecord record;
    record.add_collection("Wi-Fi", "Wi-Fi.zip");
    record.add_collection("Printers", "Printers.zip");
    record.note(0, Created::custom_fields,
                {{"file", "a.customfields"}, {"field_name", "cf_a"}, {"new_field_name", "cf_a_1"}});
    record.note(1, Created::custom_fields,
                {{"file", "b.customfields"}, {"field_name", "cf_b"}, {"new_field_name", "cf_b"}});
    // The one save, in the second collection, creates the fields of both.
    write(record, 1, Created::custom_field_saves, {{"field_count", 2}});
    write(record, 0, Created::smart_groups, {{"file", "SG_a.json"}, {"name", "Low Battery"}});
    write(record, 0, Created::smart_groups, {{"file", "SG_b.json"}, {"name", "No Answer"}}, false);
    record.note(0, Created::fileset_group, {{"name", "Wi-Fi 1"}});
    write(record, 0, Created::filesets, {{"file", "Join.fileset"}});
    write(record, 0, Created::profiles, {{"file", "Office.mobileconfig"}});
    write(record, 0, Created::move, {{"parent_id", 7}, {"items", {7}}});
    write(record, 0, Created::deployment, {{"name", "Wi-Fi"}});
    write(record, 0, Created::query_group, {{"name", "Wi-Fi"}});
    write(record, 0, Created::queries, {{"file", "IQ_a.json"}, {"name", "Signal"}});
    record.note(0, Created::dashboards, {{"file", "DR_a.json"}, {"output", "/cache/dashboards/DR_a.json"}});
    // No fileset in the second collection: its group was never created.
    record.note(1, Created::fileset_group, {{"name", "Printers"}});
    write(record, 1, Created::profiles, {{"file", "Refused.mobileconfig"}}, false);
    record.refused(400);
    write(record, 1, Created::query_group, {{"name", "Printers"}});
    write(record, 1, Created::queries, {{"file", "IQ_b.json"}, {"name", "Toner\nlow"}}, false);
    record.end_stopped("the query and dashboard pass", "Printers", "The server answered 500.");
    return record;
}

TEST(CreatedObjects, StoppedRun_OnlyWhatTheServerTookNamedAsTheLogDoes)
{
    EXPECT_EQ(shown(engine::created_objects(stopped_run().json())),
              (std::vector<std::string>{"the custom field \"cf_a_1\"", "the smart group \"Low Battery\"",
                                        "the fileset group \"Wi-Fi 1\"", "the fileset \"Join.fileset\"",
                                        "the profile \"Office.mobileconfig\"", "the deployment \"Wi-Fi\"",
                                        "the query group \"Wi-Fi\"", "the query \"Signal\"",
                                        "the custom field \"cf_b\"", "the query group \"Printers\""}));
}

TEST(CreatedObjects, NothingSavedOrAnswered_NothingCreated)
{
    RunRecord record;
    record.add_collection("Wi-Fi", "Wi-Fi.zip");
    record.note(0, Created::custom_fields, {{"file", "a.customfields"}, {"field_name", "cf_a"}});
    write(record, 0, Created::custom_field_saves, {{"field_count", 1}}, false);
    write(record, 0, Created::smart_groups, {{"file", "SG_a.json"}, {"name", "Low Battery"}}, false);
    EXPECT_TRUE(engine::created_objects(record.json()).empty());
    EXPECT_TRUE(engine::created_objects(Json::parse(R"({"collections": "not a list"})")).empty());
}

// The new run went as far as the first collection's profiles; its smart group "Low Battery" was
// sent without an answer (it may be there), its fileset refused.
TEST(CreatedObjects, CreatedAgain_WhatTheNewRunSentOfTheSameKindCollectionAndFile)
{
    const std::vector<engine::CreatedObject> earlier = engine::created_objects(stopped_run().json());
    RunRecord now;
    now.add_collection("Wi-Fi", "Wi-Fi.zip");
    now.add_collection("Printers", "Printers.zip");
    now.note(0, Created::custom_fields,
             {{"file", "a.customfields"}, {"field_name", "cf_a"}, {"new_field_name", "cf_a_2"}});
    now.note(1, Created::custom_fields,
             {{"file", "b.customfields"}, {"field_name", "cf_b"}, {"new_field_name", "cf_b_1"}});
    write(now, 1, Created::custom_field_saves, {{"field_count", 2}});
    write(now, 0, Created::smart_groups, {{"file", "SG_a.json"}, {"name", "Low Battery"}}, false);
    write(now, 0, Created::smart_groups, {{"file", "SG_b.json"}, {"name", "No Answer"}});
    now.note(0, Created::fileset_group, {{"name", "Wi-Fi 2"}});
    write(now, 0, Created::filesets, {{"file", "Join.fileset"}}, false);
    now.refused(403);
    write(now, 0, Created::profiles, {{"file", "Other.mobileconfig"}});

    EXPECT_EQ(engine::created_again(earlier, now),
              (std::vector<std::string>{"the custom field \"cf_a_1\"", "the smart group \"Low Battery\"",
                                        "the custom field \"cf_b\""}));
    EXPECT_TRUE(engine::created_again({}, now).empty());
}

TEST(CreatedObjects, ObjectCount_OneOrMany)
{
    EXPECT_EQ(engine::object_count_text(1), "1 object");
    EXPECT_EQ(engine::object_count_text(7), "7 objects");
}

} // namespace
