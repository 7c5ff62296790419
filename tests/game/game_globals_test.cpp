// The game's script bindings, called through the export table with the
// argument blocks scripts pass.

#include <string.h>

#include <string>

#include "actorbase/damage_info.h"
#include "core/script_binding.h"
#include "core/text/tagged_text.h"
#include "core/text/woxstring.h"
#include "framework/dromel.h"
#include "game/game.h"
#include "game/game_globals.h"
#include "physics/world/physics.h"
#include "support/script_support.h"
#include "support/test_support.h"

namespace {

// Sets up the virtual machine and registers the native classes before each test. The machine is
// started first and shut down last, as the bindings are found through its export table.
class GameBindings : public testing::Test {
protected:
    void SetUp() override
    {
        DromelVirtualMachine::init();
        DromelGlobals::initClass();
        TaggedTextGlobals::initClass();
        GameGlobals::initClass_IMPL();
        GamesysGlobals::initClass();
        SDamageInfo::initClass();
        gGame->resetMessages();
        // Cleared so that a test can compare the whole mask and not just single bits.
        gGame->debugDisplayMask = 0;
    }
    void TearDown() override
    {
        gGame->resetMessages();
        DromelVirtualMachine::kill();
    }
    // A null className stands for a global function. The block holds the result, if there is one,
    // and then the arguments in declared order; a script error makes the call return false and
    // fills the error text.
    static bool call(const char* className, const char* declaration, void* block, std::string* error = nullptr)
    {
        return callScriptNative(className, declaration, block, error);
    }
    // A script string slot holding the text.
    struct SScriptString {
        // The word starts at 0, an empty slot, before the text is assigned. Blocks copy just this
        // word, so the object has to outlive the call that uses it.
        u32 word = 0;
        explicit SScriptString(const char* text) { EXPECT_TRUE(scriptStringAssign(&word, text)); }
        ~SScriptString() { scriptStringRelease(&word); }
    };
};

// The defaults are part of the declaration that the export is looked up by; the block still has to
// carry all three arguments.
const char kDisplay[] = "void display(string text, float duration = -1.0, int slot = 0)";

TEST_F(GameBindings, DisplayRedirectsHighSlotsAndRefusesNegativeOnes)
{
    std::string forty(40, 'w');
    SScriptString text(forty.c_str());
    struct SBlock { u32 text; f32 duration; s32 slot; };
    struct Case { s32 slot; int written; };
    // The slot asked for and the one that gets the text. Slot 9 falls back to 0, and -1 matches no
    // slot, so nothing may be written.
    const Case cases[] = { { 3, 3 }, { 9, 0 }, { -1, -1 } };
    for (const Case& c : cases) {
        gGame->resetMessages();
        SBlock block = { text.word, -1.0f, c.slot };
        std::string report = captureReport([&] { EXPECT_TRUE(call(nullptr, kDisplay, &block)); });
        // Each slot is checked, not just the expected one, so a stray write shows up. Forty
        // characters at duration -1 again give 3 seconds.
        for (int slot = 0; slot < kMessageSlots; slot++) {
            bool written = slot == c.written;
            EXPECT_EQ(written ? 3.0f : 0.0f, gGame->getMessage(slot).timeLeft) << c.slot << " " << slot;
            if (written) {
                EXPECT_EQ(forty, gGame->getMessage(slot).text);
                EXPECT_EQ(-1.0f, gGame->getMessage(slot).y) << "three quarters down";
                EXPECT_EQ(eTextAlignX_Center, gGame->getMessage(slot).align);
            }
        }
        // The report must appear for slots outside the table and be missing for slot 3.
        EXPECT_EQ(c.slot < 0 || c.slot >= kMessageSlots, report.find("invalid slot") != std::string::npos) << c.slot;
    }
    // A forged string is a script error, not a read.
    SBlock forged = { 0x1234, 1.0f, 0 };
    std::string error;
    // The word 0x1234 was not handed out as a string. The binding has to find that out before it
    // uses the text, and the error names the function.
    EXPECT_FALSE(call(nullptr, kDisplay, &forged, &error));
    EXPECT_NE(std::string::npos, error.find("GameGlobals::display - invalid string argument"));
}

TEST_F(GameBindings, MessageLooksFadesAndLevelEnds)
{
    // Slot 6 lies past the table. That is reported, but the call still succeeds: a bad slot is no
    // script error.
    struct { s32 slot; f32 r, g, b; } colour = { 6, 1, 1, 1 };
    std::string report = captureReport([&] { EXPECT_TRUE(call(nullptr, "void setDisplayColor(int slot, float red, float green, float blue)", &colour)); });
    EXPECT_NE(std::string::npos, report.find("invalid text message slot 6 selected in CGame::setMessageColor"));
    colour.slot = 1;
    call(nullptr, "void setDisplayColor(int slot, float red, float green, float blue)", &colour);
    // Components of 1.0 become full bytes, and the alpha is full too, though the script passes
    // none.
    EXPECT_EQ(0xFFFFFFFFu, gGame->getMessage(1).colour);

    struct { s32 slot, x, y, align; } position = { 2, 10, 20, 77 };
    call(nullptr, "void setDisplayPosition(int slot, int xPosition, int yPosition, ETextAlignX alignment)", &position);
    EXPECT_EQ(eTextAlignX_Center, gGame->getMessage(2).align) << "an alignment out of the enumeration centres";
    EXPECT_EQ(20.0f, gGame->getMessage(2).y);

    // An opacity of 256 is one more than a byte can hold, and the call is answered with a warning.
    struct { f32 opacity, r, g, b, duration; } fade = { 256, 0, 0, 0, 1 };
    report = captureReport([&] { call(nullptr, "void fade(float opacity, float r, float g, float b, float duration)", &fade); });
    EXPECT_NE(std::string::npos, report.find("WARNING: Invalid parameters to fade()"));

    SScriptString level("Floor_2_Hall.lvl");
    SScriptString tag("description");
    struct { u32 level, tag; } chain = { level.word, tag.word };
    // Cleared first, so that the flag found set below comes from the call.
    gGame->chainToLevel = false;
    ASSERT_TRUE(call(nullptr, "void chainToLevel(String levelName, String descriptionTag = \"description\")", &chain));
    EXPECT_TRUE(gGame->chainToLevel);
    EXPECT_STREQ("Floor_2_Hall.lvl", gLevelToLoad);
    // Both globals are put back, so that no level change stays pending for later tests.
    gGame->chainToLevel = false;
    gLevelToLoad[0] = 0;

    // Each call adds its own bit and keeps the others, so the three are found together. They take
    // no arguments and return nothing, hence the null block.
    for (const char* f : { "void animation()", "void goal()", "void team()" })
        call(nullptr, f, nullptr);
    EXPECT_EQ(64 | 4 | 128, gGame->debugDisplayMask);
    call(nullptr, "void clearDebug()", nullptr);
    EXPECT_EQ(0, gGame->debugDisplayMask);

    // The result has its place at the start of the block. It begins as -1, which shows that the
    // call wrote it: 1 / 0.05 gives 20.
    struct { f32 result; } fps = { -1 };
    gGame->unscaledFrameTime = 0.05f;
    call(nullptr, "float getFPS()", &fps);
    EXPECT_FLOAT_EQ(20.0f, fps.result);

    // A vector argument lies in the block as three floats in a row, not as a pointer.
    struct { f32 v[3]; } gravity = { { 0, -10, 0 } };
    call(nullptr, "void setGravity(vector v)", &gravity);
    EXPECT_EQ(CVector(0, -10, 0), gPhysics->getGravity());
    // Gravity belongs to the global physics object, so the reset also undoes the change for later
    // tests.
    call(nullptr, "void resetGravity()", nullptr);
    EXPECT_EQ(CVector(0, -32, 0), gPhysics->getGravity());
}

TEST_F(GameBindings, TheEnumerationsAndTheDamageRecord)
{
    struct Case { const char* text; int value; };
    // Scripts refer to these values by name, so the exported numbers must agree with the game's
    // own. kGameControlCount is 42, one past the last control at 41.
    const Case cases[] = {
        { "ELogicalControl eControlOk", 28 },        { "ELogicalControl eControlEvadeLeft", 41 },
        { "ELogicalControl kGameControlCount", 42 }, { "EDamageType eDamageNone", 108 },
        { "EDamageType eDeathElectrocute", 3 },
    };
    for (const Case& c : cases) {
        const DromelExport* e = DromelVirtualMachine::findExport(c.text);
        ASSERT_TRUE(e) << c.text;
        EXPECT_EQ(c.value, e->value) << c.text;
    }
    // The constructor resets a record a script made.
    SDamageInfo* info = new SDamageInfo;
    // Both fields are given values other than the defaults, so that the reset can be seen.
    info->strength = 9.0f;
    info->notify.respond = 0;
    u32 before = info->attackId;
    // A script holds an object as a 32-bit word, and the block of a method begins with it.
    u32 self = (u32)(uintptr_t)info;
    ASSERT_TRUE(call("SDamageInfo", "void constructor()", &self));
    EXPECT_EQ(0.0f, info->strength);
    EXPECT_EQ(1, info->notify.respond);
    // Running the constructor again draws a new attack id instead of keeping the old one.
    EXPECT_NE(before, info->attackId);
    delete info;
    // A word of 0 is the NULL object. The call has to fail with an error before it touches any
    // field.
    u32 none = 0;
    std::string error;
    EXPECT_FALSE(call("SDamageInfo", "void constructor()", &none, &error));
    EXPECT_EQ("SDamageInfo::constructor - called on NULL object", error);
}

} // namespace
