// The checks natives make of their object and string arguments, called
// through the script machine's export table as a script calls them.

#include "core/script_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/dromel.h"
#include "support/script_support.h"

namespace {

struct SCheckedRecord {
    u32 words[3];
};

bool gTouched;

// Member "void touch(String name)" of a class whose objects are records
// scripts hold in their own memory.
void CChecked_touch_proxy(void* block)
{
    CScriptArgs args(block);
    if (!scriptObjectAddress(args, 0, "CChecked", "touch", scriptReachableRecord<SCheckedRecord>))
        return;
    if (scriptStringArgument(args, 1, "CChecked", "touch"))
        gTouched = true;
}

class ScriptChecks : public testing::Test {
protected:
    void SetUp() override
    {
        DromelVirtualMachine::init();
        scriptExportClass("CChecked", nullptr, sizeof(SCheckedRecord));
        scriptExportNativeFunction("CChecked", "void touch(String name)", CChecked_touch_proxy);
    }
    void TearDown() override { DromelVirtualMachine::kill(); }
};

TEST_F(ScriptChecks, ObjectsAndStringsAreCheckedBeforeUse)
{
    SCheckedRecord* record = new SCheckedRecord;
    const u32 self = (u32)(uintptr_t)record;
    u32 name = 0;
    ASSERT_TRUE(scriptStringAssign(&name, "door"));
    struct SCase {
        const char* what;
        u32 self;
        u32 name;
        const char* error;   // "" when the call goes through
    } const kCases[] = {
        { "a record and a string", self, name, "" },
        { "the empty string", self, 0, "" },
        { "no object", 0, name, "CChecked::touch - called on NULL object" },
        { "a misaligned record", self + 1, name, "CChecked::touch - called on an invalid object" },
        { "memory scripts cannot reach", 0x100, name, "CChecked::touch - called on an invalid object" },
        { "a forged string", self, 0x4321, "CChecked::touch - invalid string argument" },
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.what);
        gTouched = false;
        u32 block[2] = { c.self, c.name };
        std::string error;
        const bool ok = callScriptNative("CChecked", "void touch(String name)", block, &error);
        EXPECT_EQ(ok, c.error[0] == 0);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(gTouched, ok) << "the native stops at a failed check";
    }
    scriptStringRelease(&name);
    delete record;
}

// A string slot that alone holds its text has a shorter text written over
// it (down to half its length); a text shared with another holder, or one
// too short for the new text, is left to its holders and a new block taken.
TEST(ScriptStringSlots, OnlyATextHeldAloneIsWrittenOver)
{
    struct SCase {
        const char* held;
        bool shared;
        const char* assigned;
        bool inPlace;
    } const kCases[] = {
        { "item 250", false, "item 12", true },
        { "item 250", false, "item 999", true },
        { "item 250", false, "it", false },          // less than half: the big block goes
        { "item 250", false, "item 1000", false },   // does not fit
        { "item 250", true, "item 12", false },      // the other holder keeps its text
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(std::string(c.held) + " <- " + c.assigned);
        u32 slot = 0;
        ASSERT_TRUE(scriptStringAssign(&slot, c.held));
        u32 other = 0;
        if (c.shared) {
            ASSERT_TRUE(scriptStringAssign(&other, scriptStringText(slot)));
        }
        const u32 before = slot;
        const int blocks = String::fastPoolBlocksInUse();
        ASSERT_TRUE(scriptStringAssign(&slot, c.assigned));
        EXPECT_STREQ(scriptStringText(slot), c.assigned);
        EXPECT_EQ(slot == before, c.inPlace);
        if (c.shared) {
            EXPECT_STREQ(scriptStringText(other), c.held);
        }
        EXPECT_EQ(String::fastPoolBlocksInUse(), blocks + (c.shared && !c.inPlace ? 1 : 0));
        scriptStringRelease(&slot);
        scriptStringRelease(&other);
    }
}

} // namespace
