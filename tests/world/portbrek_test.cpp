// Breakers: their records refused when damaged, damage levels and the parts
// each shows, pieces knocked off nearest the hit, destruction, the master
// switch and the script class.
#include "world/portbrek.h"

#include <gtest/gtest.h>

#include <string>
#include <strings.h>
#include <vector>

#include "actorbase/damage_info.h"
#include "core/io/woxstream_memory.h"
#include "core/math/mathutil.h"
#include "core/script_binding.h"
#include "framework/dromel.h"
#include "sound/st_sound_engine.h"
#include "sound/st_sound_instance.h"
#include "support/script_support.h"
#include "support/set_builder.h"
#include "support/sound_support.h"
#include "world/portal_set.h"
#include "world/portal_set_writer.h"

namespace {

// Breakers are written as records, read back and driven with damage, and the results are looked up
// in the room parts they control. The fixture loads one room with render and collision parts and
// starts a sound engine with two cues. add() takes a breaker from source to record to loaded
// object, checks its part map against the room, hands it to gPortalSet and resets it. After that a
// test calls getHurt() or a script native, then reads the flags of the room parts, the status of
// the logical parts and the number of playing sounds.
SBreakerPartSource logical(int type, int level = 0)
{
    SBreakerPartSource p;
    p.type = type;
    p.damageLevel = level;
    return p;
}

bool read(CBreaker& breaker, const std::vector<u8>& record, String& error)
{
    CInStreamMemory in(record.data(), (int)record.size());
    return breaker.loadBinary(in, error);
}

// A room of gPortalSet with ten render parts a unit apart along x (part i
// centred at x = i) and two collision parts; the breakers go into the set.
class Breakers : public testing::Test {
protected:
    void SetUp() override
    {
        CSetBuilder builder;
        ASSERT_EQ(0, builder.addRoom("Hall", CBoundingBox3D(CVector(-1, 0, -1), CVector(10, 4, 1))));
        builder.addPlainMaterial();
        builder.room(0).renderParts.resize(kParts);
        // Part i spans i - 0.5 to i + 0.5 along x, so the distance from a hit to a part can be
        // read straight from the part's index.
        for (int i = 0; i < kParts; i++)
            builder.room(0).renderParts[i].box = CBoundingBox3D(CVector(i - 0.5f, 0, -0.5f), CVector(i + 0.5f, 1, 0.5f));
        // Fewer collision parts than render parts: an index such as 2 is good for one kind and out
        // of range for the other, which the part map cases use.
        builder.room(0).collisionParts.resize(2);
        DynamicString error;
        ASSERT_TRUE(builder.load(error)) << error.text;
        rig.addSilentSampleFile("thud", 8000);
        SSoundCueSource crunch = cueOf("crunch", { sampleLeaf("thud") }), crash = cueOf("crash", { sampleLeaf("thud") });
        // With eight instances allowed, a count of one means that one sound was started, not that
        // a limit held back the others.
        crunch.maxInstances = crash.maxInstances = 8;
        ASSERT_TRUE(rig.startEngine(writeSoundDefinition({ crunch, crash })));
    }
    // The breakers added to the set go with it, so tests do not delete them.
    void TearDown() override { gPortalSet->unload(); }
    // A breaker of the logical parts, logical part i on render part i, and
    // the first two on the collision parts too; owned by the set.
    CBreaker* add(SBreakerSource source)
    {
        if (source.name.empty())
            source.name = "Crate";
        source.chunkSound = "crunch";
        source.breakSound = "crash";
        source.box = CBoundingBox3D(CVector(0, 0, 0), CVector(2, 2, 2));
        // Logical parts past the tenth get no map entry, as the room has no render part for them.
        // They still have a status, which can be tested.
        for (int i = 0; i < (int)source.parts.size() && i < kParts; i++) {
            source.map.push_back({ i, 0, i, false });
            if (i < 2)
                source.map.push_back({ i, 0, i, true });
        }
        CBreaker* breaker = new CBreaker;
        DynamicString error;
        EXPECT_TRUE(read(*breaker, writeBreakerRecord(source), error)) << error.text;
        // The record can be well formed and still name parts this room lacks, so the map is
        // checked before the set receives the breaker.
        EXPECT_TRUE(breaker->checkPartMap(*gPortalSet, error)) << error.text;
        gPortalSet->addBreaker(breaker);
        // Puts the starting state on the room's parts; tests look at shown() and solid() right
        // after add().
        breaker->resetState();
        return breaker;
    }
    static CRoom& room() { return *gPortalSet->getRoom(0); }
    static bool shown(int part) { return !(room().renderParts[part].flags & CRenderPart::kFlagHidden); }
    // The room has two collision parts, so the index must be 0 or 1.
    static bool solid(int part) { return !(room().collisionParts[part].flags & kRoomPartDisabled); }
    // Counts the live instances of a cue, comparing names without regard to case. A handle may
    // yield no instance, hence the null check before the name is read.
    static int playing(const char* cue)
    {
        u32 handles[256];
        const int live = gSound->getActiveInstances(handles, 256);
        int n = 0;
        for (int i = 0; i < live; i++) {
            const CSoundCueInstance* s = gSound->getInstance(handles[i]);
            n += s && s->cue.getName() && !strcasecmp(s->cue.getName(), cue);
        }
        return n;
    }
    // Every call makes a new SDamageInfo, which counts as a new attack. To repeat an attack a test
    // has to copy the attackId of the earlier one.
    static SDamageInfo hit(float strength, const CVector& at = CVector(0, 0, 0))
    {
        SDamageInfo info;
        info.strength = strength;
        info.notify.result.point = at;
        return info;
    }
    enum { kParts = 10 };
    CSoundRig rig;
};

TEST_F(Breakers, RecordsAreReadAndDamagedOnesRefused)
{
    SBreakerSource good;
    good.name = "Window";
    good.maxHitPoints = 80;
    // Indices matter below: 0 is the intact part, 1 and 2 are damage levels 0 and 1, 3 is the
    // destroyed state and 4 is present throughout.
    good.parts = { logical(1), logical(2, 0), logical(2, 1), logical(3), logical(6) };
    good.map = { { 4, 0, 3, false }, { 0, 0, 1, true } };
    CBreaker breaker;
    DynamicString error;
    ASSERT_TRUE(read(breaker, writeBreakerRecord(good), error)) << error.text;
    EXPECT_STREQ("Window", breaker.name);
    EXPECT_EQ(80.0f, breaker.properties.maxHitPoints);
    EXPECT_EQ(2, breaker.damageLevelCount) << "one past the highest type-2 level";
    EXPECT_TRUE(breaker.hasIntactPart);
    // The source gave this part level 0; loading replaces it. With two damage levels the destroyed
    // state becomes 2 + 1 = 3, the value currentDamageLevel reaches at full damage.
    EXPECT_EQ(3, breaker.logicalParts[3].damageLevel) << "the destroyed state lies past the levels";
    // A map entry for a collision part has the bit 0x8000 set on top of the part index, here 1.
    EXPECT_EQ(0x8001, breaker.partMap[1].part);
    EXPECT_TRUE(breaker.checkPartMap(*gPortalSet, error));

    // Each case overwrites one byte of a good record. The byte 12 from the end belongs to the
    // first of two map entries, so that offset holds just as long as the map has two. Logical part
    // 5 is one past the last, since there are five.
    struct SCase {
        const char* what;
        void (*damage)(std::vector<u8>&);
        const char* error;
    } const cases[] = {
        { "version 10", [](std::vector<u8>& b) { b[0] = 10; }, "CBreaker::loadBinary - Bad version 10 must be 11" },
        { "properties version 2", [](std::vector<u8>& b) { b[36] = 2; },
          "CBreakerProperties::loadBinary - Bad version 2 must be 3" },
        { "event version 7", [](std::vector<u8>& b) { b[52] = 7; },
          "CBreakerProperties::loadBinary - Bad event version 7 must be 1" },
        { "a map entry past the logical parts", [](std::vector<u8>& b) { b[b.size() - 12] = 5; },
          "CBreaker::loadBinary - part map entry 0 names logical part 5" },
    };
    for (const SCase& c : cases) {
        // A new record and a new breaker for each case, so that one kind of damage cannot hide
        // another.
        std::vector<u8> bytes = writeBreakerRecord(good);
        c.damage(bytes);
        CBreaker damaged;
        EXPECT_FALSE(read(damaged, bytes, error)) << c.what;
        EXPECT_STREQ(c.error, error.text) << c.what;
    }
    const std::vector<u8> bytes = writeBreakerRecord(good);
    // Tries every length from empty to one byte short, so the record is cut inside each field in
    // turn.
    for (size_t size = 0; size < bytes.size(); size++) {
        CBreaker cut;
        // Cleared on each round, or the reason left by the previous cut would satisfy the check
        // below.
        error = "";
        EXPECT_FALSE(read(cut, std::vector<u8>(bytes.begin(), bytes.begin() + (long)size), error)) << size;
        EXPECT_FALSE(error.isEmpty()) << "a reason for a record cut at " << size;
    }

    // These records load, because nothing in them is wrong by itself; just the comparison with the
    // level shows that a room or part is missing. Part 2 exists as a render part but not as a
    // collision part.
    struct SMap {
        SBreakerMapSource entry;
        const char* error;
    } const maps[] = {
        { { 0, 1, 0, false }, "Breaker part map entry 0 names missing room 1" },
        { { 0, 0, kParts, false }, "Breaker part map entry 0 names missing part 10" },
        { { 0, 0, 2, true }, "Breaker part map entry 0 names missing part 2" },
    };
    for (const SMap& m : maps) {
        SBreakerSource source = good;
        source.map = { m.entry };
        CBreaker b;
        ASSERT_TRUE(read(b, writeBreakerRecord(source), error));
        EXPECT_FALSE(b.checkPartMap(*gPortalSet, error)) << m.error;
        EXPECT_STREQ(m.error, error.text);
    }
}

TEST_F(Breakers, DamageLevelsShowTheirParts)
{
    SBreakerSource s;
    s.damageThreshold = 10;
    // add() puts logical part i on render part i, so the indices given to shown() below are also
    // indices into this list.
    s.parts = { logical(2, 0), logical(2, 1), logical(3), logical(6), logical(9) };
    CBreaker* b = add(s);
    EXPECT_TRUE(shown(0) && solid(0));
    EXPECT_FALSE(shown(1) || solid(1) || shown(2) || shown(4));
    EXPECT_TRUE(shown(3)) << "always present";

    // The breaker keeps its damage from step to step. Undamaged it is at level 0; any damage below
    // half of 100 gives level 1, 60 gives level 2 and 100 gives 3, the destroyed state. No part
    // belongs to level 2, so at 60 none of the three is shown.
    struct SStep {
        float strength;
        bool repeat;   // the previous hit's attack id again
        bool hurt;
        float damage;
        int level;
        bool broken;
        bool shown[3];
    } const steps[] = {
        { 9.9f, false, false, 0, 0, false, { true, false, false } },     // below the threshold
        { 10, false, true, 10, 1, false, { false, true, false } },       // at it: applied
        { 20, false, true, 30, 1, false, { false, true, false } },
        { 50, true, false, 30, 1, false, { false, true, false } },       // the same attack again
        { 30, false, true, 60, 2, false, { false, false, false } },
        { 40, false, true, 100, 3, true, { false, false, true } },
        { 40, false, false, 100, 3, true, { false, false, true } },      // broken: ignored
    };
    // Gives the first step a previous hit to refer to; the first repeat comes later, so its id is
    // not used.
    SDamageInfo last = hit(0);
    for (const SStep& c : steps) {
        SDamageInfo info = hit(c.strength);
        if (c.repeat)
            info.attackId = last.attackId;
        EXPECT_EQ(c.hurt, b->getHurt(info)) << c.strength;
        EXPECT_EQ(c.damage, b->currentDamage) << c.strength;
        EXPECT_EQ(c.level, b->currentDamageLevel) << c.strength;
        EXPECT_EQ(c.broken, b->broken) << c.strength;
        for (int p = 0; p < 3; p++)
            EXPECT_EQ(c.shown[p], shown(p)) << c.strength << " part " << p;
        last = info;
    }
    EXPECT_EQ(1, playing("crash")) << "the break sound, once";
    EXPECT_FALSE(solid(0) || solid(1));

    // The reset is made through the level, which passes it on to its breakers.
    gPortalSet->resetState();
    EXPECT_FALSE(b->broken);
    EXPECT_EQ(0.0f, b->currentDamage);
    EXPECT_TRUE(shown(0) && solid(0) && !shown(2));

    // Set directly: the level follows, clamped, with no events or pieces.
    struct SSet {
        // The limits are 0 and 100: -5 becomes 0 and 150 becomes 100. 49 and 51 lie on either side
        // of the step from level 1 to level 2.
        float amount, damage;
        int level;
    } const sets[] = { { -5, 0, 0 }, { 49, 49, 1 }, { 51, 51, 2 }, { 150, 100, 3 } };
    for (const SSet& c : sets) {
        b->setCurrentDamage(c.amount);
        EXPECT_EQ(c.damage, b->currentDamage) << c.amount;
        EXPECT_EQ(c.level, b->currentDamageLevel) << c.amount;
    }
    // Full damage set this way reaches the destroyed level without marking the breaker as broken.
    EXPECT_FALSE(b->broken);
}

TEST_F(Breakers, PiecesNearestTheHitFlyOff)
{
    SBreakerSource s;
    s.parts.assign(kParts, logical(4));
    CBreaker* b = add(s);
    for (int p = 0; p < kParts; p++)
        ASSERT_TRUE(shown(p)) << "no intact part: the pieces stand";
    // A quarter of the hit points knocks off two of the ten pieces. From x = 6.2 piece 6 is 0.2
    // away and piece 7 is 0.8, while piece 5 is 1.2 and stays.
    SDamageInfo info = hit(25, CVector(6.2f, 0.5f, 0));
    ASSERT_TRUE(b->getHurt(info));
    for (int p = 0; p < kParts; p++) {
        const bool flies = p == 6 || p == 7;
        EXPECT_EQ(flies ? eBreakerPartFlying : eBreakerPartInPlace, b->logicalParts[p].status) << p;
        EXPECT_TRUE(shown(p)) << p;
        // A flying piece is drawn through the transform in its logical part, to which the render
        // part points. A piece still in place has no such pointer.
        EXPECT_EQ(flies ? &b->logicalParts[p].transform : nullptr, room().renderParts[p].instance) << p;
    }
    EXPECT_TRUE(solid(0) && solid(1)) << "the standing pieces stay solid";
    EXPECT_EQ(1, playing("crunch")) << "one chunk sound for the hit";

    // Past the hit points every standing piece flies.
    SDamageInfo last = hit(75, CVector(0, 0, 0));
    ASSERT_TRUE(b->getHurt(last));
    EXPECT_TRUE(b->broken);
    for (int p = 0; p < kParts; p++)
        EXPECT_EQ(eBreakerPartFlying, b->logicalParts[p].status) << p;
    EXPECT_FALSE(solid(0) || solid(1)) << "flying pieces are not collided with";

    // The master switch hides every part, the flown ones too.
    b->setMasterEnableSwitch(false);
    for (int p = 0; p < kParts; p++)
        EXPECT_FALSE(shown(p)) << p;
    b->resetState();
    // Resetting undoes the switch as well as the damage, and clears the pointers to the
    // transforms.
    for (int p = 0; p < kParts; p++)
        EXPECT_TRUE(shown(p) && !room().renderParts[p].instance) << p;
    EXPECT_TRUE(solid(0) && solid(1));
}

TEST_F(Breakers, AnIntactObjectKeepsItsPiecesUntilDestroyed)
{
    SBreakerSource s;
    s.parts = { logical(1), logical(4), logical(4) };
    // Twenty loose parts follow the first three. Just seven of them have a render part, so the
    // count below goes by status and not by what is shown.
    s.parts.resize(3 + 20, logical(5));
    CBreaker* b = add(s);
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(1) || shown(2) || shown(3)) << "pieces hide in the intact object";
    SDamageInfo half = hit(50);
    ASSERT_TRUE(b->getHurt(half));
    EXPECT_EQ(eBreakerPartHidden, b->logicalParts[1].status) << "partial damage knocks nothing off";
    EXPECT_TRUE(shown(0)) << "no damage levels: intact until destroyed";
    // Which loose parts fall is random; a fixed seed makes the count the same on each run.
    gRandomNumber = 12345;
    SDamageInfo rest = hit(50);
    ASSERT_TRUE(b->getHurt(rest));
    EXPECT_FALSE(shown(0));
    EXPECT_EQ(eBreakerPartFlying, b->logicalParts[1].status);
    EXPECT_EQ(eBreakerPartFlying, b->logicalParts[2].status);
    int fell = 0;
    for (int p = 3; p < 23; p++) {
        // A loose part either flies or stays in place once the object is destroyed; it may not
        // remain hidden.
        EXPECT_NE(eBreakerPartHidden, b->logicalParts[p].status) << p;
        fell += b->logicalParts[p].status == eBreakerPartFlying;
    }
    // Ten of twenty are expected on average. The bounds accept 4 to 16, so another seed should not
    // upset the test.
    EXPECT_GT(fell, 3) << "about half the loose pieces fall";
    EXPECT_LT(fell, 17);
}

// The script class, called through the export table.
class BreakerScript : public Breakers {
protected:
    // The room and sounds come first, then the virtual machine, then the class that is registered
    // with it. TearDown goes the opposite way.
    void SetUp() override
    {
        Breakers::SetUp();
        DromelVirtualMachine::init();
        CBreaker::initClass();
    }
    void TearDown() override
    {
        DromelVirtualMachine::kill();
        Breakers::TearDown();
    }
    // Script slots are 32 bits wide, so a reference is the low 32 bits of the address.
    static u32 ref(const void* p) { return (u32)(uintptr_t)p; }
};

TEST_F(BreakerScript, HealthDieAndNullObjects)
{
    SBreakerSource s;
    s.maxHitPoints = 40;
    s.damageThreshold = 90;   // above the hit points: die() still breaks it
    s.parts = { logical(1) };
    CBreaker* b = add(s);
    // A call's block starts with space for the result, if there is one, then the object, then the
    // arguments. A float takes one slot, so the breaker stands in slot 1.
    u32 pct[2] = { 0, ref(b) };
    ASSERT_TRUE(callScriptNative("CBreaker", "float getHealthPct()", pct));
    EXPECT_EQ(1.0f, CScriptArgs(pct).getFloat(0));
    u32 die[1] = { ref(b) };
    ASSERT_TRUE(callScriptNative("CBreaker", "void die()", die));
    EXPECT_TRUE(b->broken);
    ASSERT_TRUE(callScriptNative("CBreaker", "float getHealthPct()", pct));
    EXPECT_EQ(0.0f, CScriptArgs(pct).getFloat(0));
    // Nothing is returned, so the breaker comes first and the flag, 0 for off, after it.
    u32 enable[2] = { ref(b), 0 };
    ASSERT_TRUE(callScriptNative("CBreaker", "void enable(bool flag)", enable));
    EXPECT_FALSE(b->masterEnableSwitch);
    // The script's fixIt() is the full reset: it mends the breaker and also turns the switch just
    // cleared back on.
    u32 fix[1] = { ref(b) };
    ASSERT_TRUE(callScriptNative("CBreaker", "void fixIt()", fix));
    EXPECT_FALSE(b->broken);
    EXPECT_TRUE(b->masterEnableSwitch);
    // A vector result takes three slots. The box made by add() runs from 0 to 2 on each axis, so
    // its centre is (1, 1, 1).
    u32 centre[4] = { 0, 0, 0, ref(b) };
    ASSERT_TRUE(callScriptNative("CBreaker", "vector getPosAtCenter()", centre));
    EXPECT_EQ(CVector(1, 1, 1), CScriptArgs(centre).getVector(0));

    // The errors carry the name of the native method, which can differ from the script's: fixIt()
    // reports resetState and isEnabled() reports getMasterEnableSwitch.
    struct SNull {
        const char* declaration;
        int slots;   // of the block, `this` last
        const char* error;
    } const nulls[] = {
        { "float getCurrentDamage()", 2, "CBreaker::getCurrentDamage - called on NULL object" },
        { "void setCurrentDamage(float amount)", 2, "CBreaker::setCurrentDamage - called on NULL object" },
        { "void fixIt()", 1, "CBreaker::resetState - called on NULL object" },
        { "bool isEnabled()", 2, "CBreaker::getMasterEnableSwitch - called on NULL object" },
        { "void enable(bool flag)", 2, "CBreaker::setMasterEnableSwitch - called on NULL object" },
        { "vector getPosAtCenter()", 4, "CBreaker::getPosAtCenter - called on NULL object" },
        { "string getName()", 2, "CBreaker::getName - called on NULL object" },
        { "void die()", 1, "CBreaker::die - called on NULL object" },
        { "float getHealth()", 2, "CBreaker::getHealth - called on NULL object" },
        { "vector getOrient()", 4, "CBreaker::getOrient - called on NULL object" },
    };
    for (const SNull& c : nulls) {
        // With the whole block zero the object is null whichever slot the declaration puts it in.
        u32 block[4] = { 0, 0, 0, 0 };
        std::string error;
        EXPECT_FALSE(callScriptNative("CBreaker", c.declaration, block, &error)) << c.declaration;
        EXPECT_EQ(c.error, error);
    }
    struct SNullArgument {
        const char* declaration;
        int thisSlot;   // the argument follows it
        const char* error;
    } const arguments[] = {
        { "float getDistanceFromActor(@CActor a)", 1, "CBreaker::getDistanceFromActor() called with NULL pointer" },
        { "void dromel_getHurt(@SDamageInfo info)", 0, "CBreaker::getHurt() called with NULL pointer" },
    };
    for (const SNullArgument& c : arguments) {
        u32 block[3] = { 0, 0, 0 };
        // The object is real here and the slot after it stays 0, so the failure comes from the
        // argument and not from the object.
        block[c.thisSlot] = ref(b);
        std::string error;
        EXPECT_FALSE(callScriptNative("CBreaker", c.declaration, block, &error)) << c.declaration;
        EXPECT_EQ(c.error, error);
    }
}

} // namespace
