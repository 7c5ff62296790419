#include "core/text/userdata.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "console/host.h"
#include "core/io/woxstream_memory.h"
#include "core/text/strutil.h"

namespace {

// Builds a little-endian user-data record.
struct SUserDataWriter {
    std::string bytes;
    void word(u32 v)
    {
        for (int i = 0; i < 4; i++)
            bytes += (char)(v >> (8 * i));
    }
    void header(u32 version, u32 count)
    {
        word(version);
        word(count);
    }
    void integer(const char* name, s32 v)
    {
        word(computeStringHashIgnoreCase(name, 0));
        word(eUserDataInteger);
        word((u32)v);
    }
    void real(const char* name, float v)
    {
        u32 bits;
        memcpy(&bits, &v, 4);
        word(computeStringHashIgnoreCase(name, 0));
        word(eUserDataFloat);
        word(bits);
    }
    void text(const char* name, const char* s)
    {
        word(computeStringHashIgnoreCase(name, 0));
        word(eUserDataString);
        bytes += s;
        bytes += '\0';
        while (bytes.size() % 4)
            bytes += '\0';
    }
};

bool load(CUserDataList& list, const std::string& bytes)
{
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    return list.loadBinary(in);
}

TEST(UserData, LoadsAndLooksUpByName)
{
    SUserDataWriter w;
    w.header(1, 4);
    w.text("Scale", "2.5");
    w.integer("count", 3);
    w.real("speed", 0.75f);
    w.text("label", "");
    CUserDataList list;
    ASSERT_TRUE(load(list, w.bytes));
    EXPECT_EQ(list.n(), 4);
    float f = 0;
    EXPECT_TRUE(list.getFloat("SCALE", &f));
    EXPECT_FLOAT_EQ(f, 2.5f);
    EXPECT_TRUE(list.getFloat("count", &f));
    EXPECT_FLOAT_EQ(f, 3.0f);
    EXPECT_TRUE(list.getFloat("speed", &f));
    EXPECT_FLOAT_EQ(f, 0.75f);
    EXPECT_FALSE(list.getFloat("label", &f));   // "" does not read as a number
    EXPECT_FALSE(list.getFloat("missing", &f));
    EXPECT_EQ(list.getString("count"), nullptr);
    EXPECT_STREQ(list.getString("scale"), "2.5");
    EXPECT_STREQ(list.getString("label"), "");
    EXPECT_EQ(list.getString("missing"), nullptr);
}

TEST(UserData, TruncatedOrCorruptDataLeavesTheListEmpty)
{
    SUserDataWriter w;
    w.header(1, 3);
    w.integer("a", 1);
    w.text("b", "longer text");
    std::string whole = w.bytes;
    CUserDataList list;
    for (size_t cut = 0; cut < whole.size(); cut++) {
        EXPECT_FALSE(load(list, whole.substr(0, cut))) << cut;
        EXPECT_EQ(list.n(), 0);
    }
    // A count far larger than the data: nothing huge is allocated first.
    SUserDataWriter big;
    big.header(1, 0x7FFFFFF0);
    big.integer("a", 1);
    EXPECT_FALSE(load(list, big.bytes));
    SUserDataWriter negative;
    negative.header(1, 0x80000000u);
    EXPECT_FALSE(load(list, negative.bytes));
}

TEST(UserData, SizingClearsNewEntries)
{
    CUserDataList list;
    list.n(3);
    EXPECT_EQ(list[2].hash, 0u);
    EXPECT_EQ(list[2].type, eUserDataInteger);
    EXPECT_EQ(list[2].integer, 0);
    list.n(0);
    EXPECT_EQ(list.n(), 0);
}

TEST(UserDataDeathTest, BadVersionIsFatal)
{
    SUserDataWriter w;
    w.header(2, 0);
    EXPECT_EXIT({ CUserDataList list; load(list, w.bytes); }, testing::ExitedWithCode(kHostExitFatal),
                "CUserDataList - Bad file version");
}

} // namespace
