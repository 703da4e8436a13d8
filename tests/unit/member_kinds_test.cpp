// The table of member kinds as the driver, the preflight, the plan and the record read it: a row
// that is wired only halfway (a record kind no pass writes, a server list no file asks for, a
// check that nothing triggers) would pass every pass test and fail only in a real run.
#include "engine/passes/member_kinds.h"
#include "engine/record/record_kinds.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

using engine::Created;
using engine::MemberKind;
using engine::ServerList;

} // namespace

TEST(MemberKinds, EveryRecordKind_WrittenByExactlyOneKind)
{
    std::map<std::string, int> writers;
    for (const MemberKind& kind : engine::member_kinds())
        for (const Created record : kind.records)
            ++writers[std::string(engine::created_key(record))];
    for (const engine::RecordKind& record : engine::record_kinds)
        EXPECT_EQ(writers[std::string(record.key)], 1) << record.key;
    EXPECT_EQ(writers.size(), std::size(engine::record_kinds));
}

TEST(MemberKinds, EveryKind_HasItsPassAndAStepOfItsOwn)
{
    std::set<std::string> steps;
    for (const MemberKind& kind : engine::member_kinds()) {
        SCOPED_TRACE(std::string(kind.step));
        EXPECT_NE(kind.run, nullptr);
        EXPECT_FALSE(kind.step.empty());
        EXPECT_TRUE(steps.insert(std::string(kind.step)).second) << "a step named twice";
    }
}

// What follows the marker (a server list, a name check, a check once per run) is asked for
// only where a collection has marked files: without a marker it would never be.
TEST(MemberKinds, WhatTheMarkedFilesNeed_HasAMarkerAndAName)
{
    for (const MemberKind& kind : engine::member_kinds()) {
        SCOPED_TRACE(std::string(kind.step));
        const bool follows = kind.needs != ServerList::none || kind.check_collection_name || kind.check_once;
        EXPECT_EQ(!kind.marker.empty(), follows);
        EXPECT_EQ(!kind.marked.empty(), kind.needs != ServerList::none);
    }
}

// A kind's entries in the record are shown by the plan: a kind that leaves some in the record
// and has no lines for them would leave them out of the plan and of what a resume took over.
TEST(MemberKinds, KindThatLeavesRecordEntries_ShowsThemInThePlan)
{
    for (const MemberKind& kind : engine::member_kinds()) {
        SCOPED_TRACE(std::string(kind.step));
        EXPECT_EQ(kind.plan_lines != nullptr, !kind.records.empty());
    }
}
