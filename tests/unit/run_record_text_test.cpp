// The run record's text, as its files are written: the library's pretty layout of the whole
// record, byte for byte, whether the collections the run is not working on are put away or all
// in the tree; a later run reads the files back.
#include "engine/record/run_record.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using engine::Created;
using engine::RunRecord;

std::string written(const RunRecord& record)
{
    std::ostringstream out;
    record.write_text(out);
    return out.str();
}

// The text dump() gives for the whole tree, which reads every collection back first.
std::string whole_tree_text(const RunRecord& record)
{
    return record.json().dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

TEST(RunRecordText, WrittenAsTheWholeTree_HoweverManyCollectionsArePutAway)
{
    struct Case {
        const char* name;
        std::size_t collections;
    };
    for (const Case& test : {Case{"none", 0}, Case{"one", 1}, Case{"three", 3}}) {
        SCOPED_TRACE(test.name);
        RunRecord record;
        record.set_start("macos", "2026-12-15T11:08:07+01:00");
        record.add_pack("Gr\xc3\xbcn.zip", 1234, "ab12");
        for (std::size_t index = 0; index < test.collections; ++index)
            record.add_collection("Gr\xc3\xbcn " + std::to_string(index), "Gr\xc3\xbcn.zip");
        record.saved_field_names(Json::array({"cf_a", "cf_\xc3\xa9", nullptr}));
        for (std::size_t index = 0; index < test.collections; ++index) {
            record.sent(index, Created::custom_field_saves, {{"field_count", 3}});
            record.answered(index, Created::custom_field_saves);
            // A name cut inside a letter by a server: not UTF-8, replaced in the text.
            record.note(index, Created::custom_fields, {{"field_name", "Caf\xe9"}, {"new_field_name", "Caf\xe9_1"}});
        }
        if (test.collections > 1) {
            // Back to the first collection after the others: it is read back and put away again.
            record.sent(0, Created::query_group, {{"name", "Gr\xc3\xbcn 0"}});
            record.answered(0, Created::query_group, {{"id", 17}});
            record.resumed(0, Created::queries, {{"file", "IQ_a.json"}, {"sent", true}, {"answered", true}, {"id", 5}});
            record.note(1, Created::dashboards, {{"file", "DR_a.json"}, {"queries", Json::array()}});
        }
        record.end_stopped("the custom-field pass", "Gr\xc3\xbcn 0", "The server went away.");

        const std::string text = written(record);
        EXPECT_EQ(text, whole_tree_text(record));
        EXPECT_EQ(written(record), text) << "written again once every collection is in the tree";
        EXPECT_EQ(record.text(), text);
        EXPECT_NE(text.find("\"saved_field_names\": [\n"), std::string::npos);
        if (test.collections > 0) {
            EXPECT_NE(text.find("Caf\xef\xbf\xbd_1"), std::string::npos);
        }
        if (test.collections > 1) {
            const Json& first = record.json()["collections"][0];
            EXPECT_EQ(first["query_group"], Json({{"name", "Gr\xc3\xbcn 0"}, {"sent", true}, {"answered", true}, {"id", 17}}));
            EXPECT_EQ(first["resumed"]["queries"][0]["id"], 5);
            EXPECT_EQ(first["custom_field_saves"].size(), 1U);
        }
    }
}

// The journal sees each change of a collection put away and read back as it is in the record,
// whether it starts with the record or after collections were put away, and each answer as one
// change.
TEST(RunRecordText, JournalOfCollectionsPutAway_ReplaysToTheRecord)
{
    for (const bool journal_first : {true, false}) {
        SCOPED_TRACE(journal_first ? "journal from the start" : "journal after three collections");
        std::vector<Json> changes;
        const auto keep = [&changes](const Json& change) { changes.push_back(change); };
        RunRecord record;
        if (journal_first)
            record.set_journal(keep);
        for (std::size_t index = 0; index < 3; ++index) {
            record.add_collection("C" + std::to_string(index), "C.zip");
            record.note(index, Created::custom_fields, {{"field_name", "F" + std::to_string(index)}});
        }
        if (!journal_first)
            record.set_journal(keep);
        for (std::size_t pass = 0; pass < 2; ++pass)
            for (std::size_t index = 0; index < 3; ++index) {
                record.sent(index, Created::smart_groups, {{"name", "G" + std::to_string(pass)}});
                record.answered(index, Created::smart_groups, {{"id", 10 * pass + index}});
            }
        record.end_completed();
        const std::string text = written(record);

        EXPECT_EQ(RunRecord::replayed(changes), record.json());
        EXPECT_EQ(text, whole_tree_text(record));
        // Each answer is one change, the entry whole.
        const Json answer = {{"at", "/collections/2/smart_groups/1"},
                             {"value", {{"name", "G1"}, {"sent", true}, {"answered", true}, {"id", 12}}}};
        EXPECT_EQ(changes.end()[-2], answer);
    }
}

} // namespace
