/*
 * Feeds hand-built byte strings to a check for signed profiles and compares its yes or no with a
 * table. Most inputs join a few header bytes to a shared object identifier, some with XML behind
 * it, so neighbouring rows differ in the detail that decides the answer.
 */
#include "engine/packs/signed_profile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string signed_data_oid("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02", 11);
const std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>";

} // namespace

TEST(IsSignedProfile, Table_SequenceThenSignedDataOid)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool is_signed;
    };
    // The explicit counts matter where a header holds zero bytes: without one, the string for four
    // length bytes would end after its second byte. That byte, 0x84, announces four length bytes
    // and is accepted, while 0x85 announces five and is not.
    const Case cases[] = {
        {"two length bytes", std::string("\x30\x82\x0b\x5e", 4) + signed_data_oid + xml, true},
        {"one length byte", std::string("\x30\x81\xf0", 3) + signed_data_oid + xml, true},
        {"short length", std::string("\x30\x40", 2) + signed_data_oid, true},
        {"indefinite length", std::string("\x30\x80", 2) + signed_data_oid + xml, true},
        {"four length bytes", std::string("\x30\x84\x00\x01\x00\x00", 6) + signed_data_oid, true},
        {"five length bytes", std::string("\x30\x85\x00\x00\x01\x00\x00", 7) + signed_data_oid, false},
        {"enveloped data", std::string("\x30\x82\x0b\x5e\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x03", 15), false},
        {"not a sequence", std::string("\x31\x82\x0b\x5e", 4) + signed_data_oid, false},
        {"oid not first", std::string("\x30\x82\x0b\x5e\x02\x01\x01", 7) + signed_data_oid, false},
        {"oid cut short", std::string("\x30\x82\x0b\x5e", 4) + signed_data_oid.substr(0, 8), false},
        {"length cut short", std::string("\x30\x82\x0b", 3), false},
        {"sequence tag alone", std::string("\x30", 1), false},
        {"empty", "", false},
        {"XML property list", xml, false},
        {"binary property list", "bplist00\xd0\x08", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.is_signed, engine::is_signed_profile(row.bytes));
    }
}
