// Physics objects taking damage: hit points and damage levels, repeated
// attacks, chunks tossed as transient objects (debris that times out,
// chunks that stay, chunks of the object's own definition), cut-off pieces
// falling away, the break event raised once, the last part's loss, the
// walk's full queue, and contacts weighed into damage, impacts and slides.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/actor_kinds_fixture.h"
#include "actor_kinds_support.h"
#include "actorbase/damage_info.h"
#include "actors/physics_object.h"
#include "actors/physics_object_net.h"
#include "core/script_binding.h"
#include "discbuild/model_build.h"
#include "discbuild/physics_build.h"
#include "framework/dromel.h"
#include "framework/network.h"
#include "gamebase/gamebase.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "physics/world/physics_file.h"
#include "physics/world/physics_file_writer.h"
#include "physics/world/physics_hooks.h"
#include "sound/sound_writer.h"
#include "sound/st_sound_engine.h"
#include "support/material_support.h"
#include "support/model_support.h"
#include "support/sound_support.h"
#include "support/test_support.h"
#include "support/tree_support.h"
#include "world/chunk_list.h"
#include "world/portal_set.h"
#include "world/portbrek.h"
#include "world/world_seams.h"

namespace {

// Counts the runs of the break native. SetUp zeroes it, so a test may compare it with 1 to show
// the event ran once and stayed at one after a second blow.
int gBreakEvents;
// The buffer SetUp hands to exportTestNative together with its size. A test then gives the same
// text to an object's breakEvent, which is what ties the object to the native below.
char gBreakEventText[128];

// Leaves its argument block alone and only counts, so it shows that the event ran and how often,
// not for which object.
void physicsObjectBrokeNative(void*)
{
    gBreakEvents++;
}

// The chunk-created calls: the two objects' words each call passed.
std::vector<std::pair<u32, u32>> gChunkCalls;
// The counterpart of the break event's text for chunkCreatedEvent. A chunk is expected to end up
// with this same text as its own event data.
char gChunkEventText[128];

// Reads its two arguments in the order the exported signature declares them: the object first, the
// chunk second. They arrive as 32-bit words, so a test must narrow its pointers to u32 before it
// compares them with a recorded pair.
void chunkCreatedNative(void* block)
{
    CScriptArgs args(block);
    gChunkCalls.push_back({ args.getWord(0), args.getWord(1) });
}

// One component of a test object: a half-foot cube at (x, 0.5, 0).
struct SObjectPiece {
    // In these tests a piece of kind 1 stays in place when its points are spent, kind 2 leaves as
    // a chunk that stays in the world, and kind 3 leaves as debris with a ten-second timer.
    int kind;
    // Zero is allowed and means the piece stands at its last damage level from the start.
    float hitPoints;
    float x;
    // Places in the same vector of pieces. They decide what still hangs together once a piece is
    // gone, so a link meant to hold both ways has to be listed on both pieces; the heap of the
    // full-queue test lists its links from parent to child only.
    std::vector<int> neighbours;
    // The definition a chunk of this piece turns into. Left empty, the chunk keeps the whole
    // object's definition with only this component present.
    const char* subDefinition = "";
    int levels = 1;
    // An index into the source's gibSets; the default of -1 names no entry.
    int gibSet = -1;
    // The edge of the collision cube only. The mass and inertia come from pieceMass, which takes a
    // half-foot cube whatever is set here.
    float size = 0.5f;
};

// Mass properties of one piece centred at (x, 0.5, 0), the same centre piecesSource gives to the
// collision part.
SPhysicsFileSource::SMass pieceMass(float x)
{
    SPhysicsFileSource::SMass m;
    m.mass = 0.01f;
    m.centre[0] = x;
    m.centre[1] = 0.5f;
    // A solid cube's inertia about its centre is mass times edge squared over 6, here 0.01 * 0.25
    // / 6. Entries 0, 4 and 8 are the diagonal of the 3x3 matrix.
    m.inertia[0] = m.inertia[4] = m.inertia[8] = 0.01f * 0.25f / 6.0f;
    return m;
}

// The object of the pieces, each its own logical and collision part; a
// "shard" definition (one inert piece) is written first for the pieces to
// become.
SPhysicsFileSource piecesSource(const char* name, const std::vector<SObjectPiece>& pieces)
{
    SPhysicsFileSource s;
    // The one model each definition here draws on. SetUp puts it on the disc as
    // models/test_piece.smb, and the gib sets refer to it by index 0.
    s.models = { "test_piece" };
    SPhysicsFileSource::SDefinition shard;
    shard.name = "shard";
    shard.components.resize(1);
    // Three points tell a chunk that became a shard from one that kept its own component's 5.
    shard.components[0].maxHitPoints = 3.0f;
    shard.logicalParts.resize(1);
    shard.logicalParts[0].mass = pieceMass(0.0f);
    shard.collisionParts.resize(1);
    for (float& f : shard.collisionParts[0].size)
        f = 0.5f;
    shard.totalMass = pieceMass(0.0f);
    shard.wholeObjectTossValue = -1;
    // Being pushed first makes the shard definition 0 and the named object definition 1. Index 2
    // is therefore the first one past the file, which the factory sync test relies on.
    s.definitions.push_back(shard);

    SPhysicsFileSource::SDefinition d;
    d.name = name;
    // Component, logical part and collision part i are all piece i. This is why the tests can use
    // one index for getComponentStatus, getPartStatus and getChildGeom; adding a part for only
    // some of the pieces would break that.
    for (size_t i = 0; i < pieces.size(); i++) {
        const SObjectPiece& p = pieces[i];
        SPhysicsFileSource::SComponent c;
        c.kind = p.kind;
        c.maxHitPoints = p.hitPoints;
        c.subDefinition = p.subDefinition;
        c.neighbours = p.neighbours;
        c.damageLevelCount = p.levels;
        c.gibSetIndex = p.gibSet;
        d.components.push_back(c);
        SPhysicsFileSource::SLogicalPart l;
        l.componentIndex = (int)i;
        l.mass = pieceMass(p.x);
        d.logicalParts.push_back(l);
        SPhysicsFileSource::SCollisionPart g;
        g.logicalPart = (int)i;
        g.position[0] = p.x;
        g.position[1] = 0.5f;
        for (float& f : g.size)
            f = p.size;
        d.collisionParts.push_back(g);
    }
    // Centre and inertia are those of a single piece at x 0, wherever the pieces lie; just the
    // mass is then scaled by their number. Two pieces give 0.02, the figure the dropped vase's
    // threshold is worked out from.
    d.totalMass = pieceMass(0.0f);
    d.totalMass.mass = 0.01f * (float)pieces.size();
    d.breakThreshold = 1.0f;
    s.definitions.push_back(d);
    s.properties.resize(1);
    // These names must match the cues startCues registers. A test that counts sounds has to call
    // startCues before it makes its object.
    s.properties[0].breakSound = "crack";
    s.properties[0].slideSound = "slide";
    s.properties[0].impactSound = "knock";
    // Contact damage is closing speed times weight in pounds, less the threshold, times the scale.
    // With 1 and 1, a fall at 30 costs 30 * lbs - 1 points. make() overwrites both values from its
    // parameters.
    s.properties[0].damageThreshold = 1.0f;
    s.properties[0].damageScale = 1.0f;
    s.properties[0].flags = 0;
    return s;
}

// The live sound instances' cue names.
std::vector<std::string> heard()
{
    // Room for as many handles as the engine can have instances, so the list is not cut short and
    // its size can be compared with an exact count.
    u32 handles[CSoundEngine::kMaxInstances];
    const int n = gSound->getActiveInstances(handles, CSoundEngine::kMaxInstances);
    std::vector<std::string> out;
    for (int i = 0; i < n; i++)
        out.push_back(gSound->getInstance(handles[i])->cue.getName());
    return out;
}

// A damage record of that strength and kind at a world point.
SDamageInfo hit(float strength, const CVector& at, EDamageType type = eDamageGeneric)
{
    // Records from separate calls count as separate attacks. To repeat an attack, a test copies
    // the whole record or its attackId. The reset has to come first, since it would wipe the
    // fields set after it.
    SDamageInfo d;
    d.reset();
    d.damageType = type;
    d.strength = strength;
    d.notify.result.point = at;
    return d;
}

// Builds physics objects from small piece lists, on a scoped disc and above a flat floor, so that
// a test controls each component's points, links and place. Objects go through make(), which
// writes their definition file, and are then hurt directly by getHurt or by contacts collected in
// simulated frames. Chunks that break off are the game's own actors and are looked up by name.
class PhysicsDamageTest : public ActorKindsTest {
protected:
    // Runs once after the last test of the suite, while the registration it undoes is asked for in
    // each SetUp.
    static void TearDownTestSuite() { releaseMovingKinds(); }
    void SetUp() override
    {
        registerMovingKinds();
        // The class registry outlives a single test, so the classes are added only when they are
        // not there yet. The base class is registered ahead of the class derived from it.
        if (!gActorClassRegistry->findByClassName("CPhysicsObject")) {
            CPhysicsObjectBase::initClass(gActorClassRegistry);
            CPhysicsObject::initClass(gActorClassRegistry);
        }
        exportTestNative("void physicsObjectBroke(@CActor obj)", physicsObjectBrokeNative, gBreakEventText,
                         sizeof gBreakEventText);
        exportTestNative("void chunkCreated(@CActor obj, @CActor chunk)", chunkCreatedNative, gChunkEventText,
                         sizeof gChunkEventText);
        // The record of calls is a global, so calls from an earlier test would otherwise count in
        // this one.
        gChunkCalls.clear();
        ActorKindsTest::SetUp();
        resetPhysicsManager();
        CPhysicsObjectBase::wakeUpNow = true;
        CPhysicsObjectBase::reset();
        gBreakEvents = 0;
        SModelFile piece;
        piece.materials = { "plain" };
        // A half-foot cube standing on its origin. Its centre at y 0.25 is where the gib test
        // expects a fixed gib to start, and its diagonal of 0.5 * sqrt(3) = 0.866 sets how many
        // random gibs fit.
        const CBoundingBox3D box(CVector(-0.25f, 0, -0.25f), CVector(0.25f, 0.5f, 0.25f));
        piece.parts = { boxPart("piece", 0, box) };
        piece.box = box;
        disc.addFile("models/test_piece.smb", modelFileBytes(piece));
        std::vector<STreeTri> floor;
        // An 80 by 80 foot floor at height 0, which the dropped objects land on. The cases of a
        // test spread their objects along x or z within it.
        addFloor(floor, -40, -40, 40, 40, 0.0f);
        ASSERT_NO_FATAL_FAILURE(loadFloor(floor));
        gPhysics->initSet();
        // In feet per second squared. The landing speeds quoted in the drop tests follow from it:
        // sqrt(2 * 32 * 4) = 16 and sqrt(2 * 32 * 1) = 8.
        gPhysics->setGravity(CVector(0, -32, 0));
    }
    void TearDown() override
    {
        // The chunks' pushes wait in the game's queue for a frame that
        // never comes here.
        game->resetCollisionNotifyQueue();
        // The objects go before the physics manager is reset and before the base fixture takes the
        // game down. A test that deletes an object itself must first take it out of this list, or
        // it would be deleted twice here.
        for (CPhysicsObject* o : made)
            delete o;
        made.clear();
        resetPhysicsManager();
        CPhysicsObjectBase::reset();
        ActorKindsTest::TearDown();
    }
    // The cues the objects name, every one a 3D cue; start before any
    // object is made, so that their properties find the cues.
    void startCues(CSoundRig& rig)
    {
        // One silent sample and one cue for each name, so that the name of a live instance tells
        // which of the object's three sounds was started.
        std::vector<SSoundCueSource> cues;
        for (const char* name : { "crack", "slide", "knock" }) {
            rig.addSilentSampleFile(name, 1400);
            SSoundCueSource cue = cueOf(name, { sampleLeaf(name) });
            cue.is3D = true;
            // Leaves room for several instances of one cue at a time.
            cue.maxInstances = 8;
            cues.push_back(cue);
        }
        ASSERT_TRUE(rig.startEngine(writeSoundDefinition(cues)));
    }
    // The name serves as definition, file and actor name at once. Tests that make an object in
    // each turn of a loop add a counter to it, so that each case reads its own file rather than
    // the one written before it.
    CPhysicsObject* make(const char* name, const std::vector<SObjectPiece>& pieces, const CVector& at = CVector(0, 0, 0),
                         float damageThreshold = 1.0f, float damageScale = 1.0f,
                         const std::function<void(SPhysicsFileSource&)>& more = nullptr)
    {
        std::string bytes, error;
        SPhysicsFileSource source = piecesSource(name, pieces);
        source.properties[0].damageThreshold = damageThreshold;
        source.properties[0].damageScale = damageScale;
        // Runs last, after the threshold and the scale are in place, so a test can change any part
        // of the source, including those two, before it is written.
        if (more)
            more(source);
        EXPECT_TRUE(writePhysicsFile(source, bytes, error)) << error;
        disc.addFile(std::string("physics/") + name + ".phys2b", bytes);
        CPhysicsObject* o = new CPhysicsObject;
        // The object names its file with .phys, while the disc holds the built .phys2b.
        o->definitionName = (std::string(name) + ".phys").c_str();
        // Listed before it is set up, so TearDown frees the object even when the set-up fails.
        made.push_back(o);
        return setUpActor(o, name, at);
    }
    // Broken-off chunks are named TPO0, TPO1 and so on. An unknown name gives null, and the cast
    // keeps it null, so callers can test for a chunk that should not exist. The result belongs to
    // the game and must not go into the list of made objects.
    CPhysicsObject* transient(const char* name)
    {
        return static_cast<CPhysicsObject*>(game->findActorByName(name));
    }

    // Two seconds of frames as the game runs them, contacts turned into
    // damage a frame later, and the last frame's contacts handled too.
    void dropForTwoSeconds(CPhysicsObject* object)
    {
        // An object at rest might not be simulated, so it is woken before the first frame.
        object->wakeUp();
        const float dt = 1.0f / 30.0f;
        // Sixty frames of 1/30 second. Each begins with the contacts the previous physics step
        // queued, so damage comes one frame after the touch. Four feet take half a second to fall,
        // which leaves time for bounces and settling.
        for (int frame = 0; frame < 60; frame++) {
            game->processCollisionNotify();
            // The object can die of the contacts just handled, and a dead one is no longer
            // processed.
            if (object->isEnabled())
                object->process(dt);
            gPhysics->process(dt, 2);
        }
        // Without this call, contacts from the sixtieth step would stay in the queue and their
        // damage would be missing from the result.
        game->processCollisionNotify();
    }

    // Owns the objects that tests create or receive as mirrors; TearDown deletes them.
    std::vector<CPhysicsObject*> made;
};

} // namespace

TEST_F(PhysicsDamageTest, HitPointsFallAndPickTheDamageLevel)
{
    // A body of 30 points over three levels beside a piece without points.
    const struct {
        float strength;
        float bodyPoints;
        // The levels agree with the lost share of the points times the level count, rounded down:
        // 25 of 30 lost over three levels gives 2.5, so level 2; 29 lost gives 2.9, still 2; only
        // a spent body reaches 3.
        int bodyLevel;
    } kCases[] = {
        { 0.0f, 30.0f, 0 }, { 10.0f, 20.0f, 1 }, { 25.0f, 5.0f, 2 }, { 29.0f, 1.0f, 2 }, { 40.0f, 0.0f, 3 },
    };
    int n = 0;
    for (const auto& c : kCases) {
        const std::string name = "levels" + std::to_string(n++);
        // The second piece has no points, so the object's total is the body's alone and can be
        // checked against the same number.
        CPhysicsObject* o = make(name.c_str(), { { 1, 30.0f, 0.0f, { 1 }, "", 3 }, { 1, 0.0f, 2.0f, { 0 }, "", 2 } });
        EXPECT_EQ(o->getComponentStatus(1).damageLevel, 2) << "no points: the last level from the start";
        EXPECT_EQ(o->getComponentStatus(0).damageLevel, 0);
        SDamageInfo d = hit(c.strength, CVector(0, 0.5f, 0));
        // A blow of strength 0 is also answered with true and marked handled, though it takes no
        // points.
        EXPECT_TRUE(o->getHurt(d)) << c.strength;
        EXPECT_EQ(d.handled, 1u);
        EXPECT_FLOAT_EQ(o->getComponentStatus(0).hitPoints, c.bodyPoints) << c.strength;
        EXPECT_EQ(o->getComponentStatus(0).damageLevel, c.bodyLevel) << c.strength;
        EXPECT_FLOAT_EQ(o->getHitPoints(), c.bodyPoints) << c.strength;
        // The same attack again does nothing more.
        SDamageInfo again = d;
        // getHurt writes to the record it is given, so the copy gets its full strength back. It
        // keeps the attack's id, which is then the one reason left for the second call to take
        // nothing.
        again.strength = c.strength;
        EXPECT_TRUE(o->getHurt(again));
        EXPECT_EQ(again.strength, 0.0f) << "an attack hurts once";
        EXPECT_FLOAT_EQ(o->getHitPoints(), c.bodyPoints) << c.strength;
    }
}

TEST_F(PhysicsDamageTest, ChunksBreakOffAsTransients)
{
    CSoundRig rig(disc);
    ASSERT_NO_FATAL_FAILURE(startCues(rig));
    const struct {
        const char* what;
        int kind;
        const char* subDefinition;
        EDamageType type;
        // The seconds the chunk has left; 0 means it has no timer and stays.
        float dieTimer;
        bool ownDefinition;
        bool cue;
        // Names follow from the cases before. The first chunk holds TPO0 for good; the debris of
        // the second runs out at the end of its case, so the third takes TPO1 over; that one
        // stays, so the fourth needs TPO2. Reordering the cases changes these names.
        const char* chunkName;   // the debris that timed out is used again
        const char* notMade;
    } kCases[] = {
        { "a chunk that stays", 2, "shard", eDamageGeneric, 0.0f, false, true, "TPO0", "TPO1" },
        { "debris that times out", 3, "shard", eDamageGeneric, 10.0f, false, true, "TPO1", "TPO2" },
        { "silently, from the recycler", 2, "shard", eDamageSilent, 0.0f, false, false, "TPO1", "TPO2" },
        { "without a definition of its own", 2, "", eDamageGeneric, 0.0f, true, true, "TPO2", "TPO3" },
    };
    int n = 0;
    for (const auto& c : kCases) {
        // Silences what the previous case started, so that heard() counts this blow's sound alone.
        gSound->stop();
        const std::string name = "jar" + std::to_string(n++);
        // The jars stand ten feet apart along z, so a blow aimed at one jar's chunk is far from
        // the others.
        CPhysicsObject* jar = make(name.c_str(), { { 1, 100.0f, 0.0f, { 1 } }, { c.kind, 5.0f, 2.0f, { 0 }, c.subDefinition } },
                                   CVector(0, 0, 10.0f * (float)n));
        // Taken before the blow, because afterwards the jar answers null for this geom. The last
        // case needs it to show that the chunk carries the very same geom and not a new one.
        phGeom* lipGeom = jar->getChildGeom(1);
        SDamageInfo d = hit(10.0f, jar->getPos() + CVector(2.0f, 0.5f, 0), c.type);
        EXPECT_TRUE(jar->getHurt(d)) << c.what;
        EXPECT_EQ(jar->getComponentStatus(1).present, 0) << c.what;
        // Breaking off the 5-point chunk takes nothing from the blow: the body loses the full 10,
        // from 100 to 90, and the chunk's own points leave the total with it.
        EXPECT_FLOAT_EQ(jar->getHitPoints(), 90.0f) << c.what << ": the rest of the blow hits the body";
        EXPECT_EQ(jar->getPartStatus(1), (u32)CPhysicsObjectBase::kPartRemoved) << c.what;
        EXPECT_EQ(jar->getChildGeom(1), nullptr) << c.what;
        CPhysicsObject* chunk = transient(c.chunkName);
        ASSERT_NE(chunk, nullptr) << c.what << ": one chunk a blow, named in order";
        EXPECT_EQ(transient(c.notMade), nullptr) << c.what;
        EXPECT_NE(chunk->flags & kActorFlag_Recyclable, 0u) << c.what;
        EXPECT_NE(chunk->flags & CPhysicsObjectBase::kActorFlag_BrokenOff, 0u) << c.what;
        EXPECT_FLOAT_EQ(chunk->dieTimer, c.dieTimer) << c.what;
        EXPECT_TRUE(BodyIsEnabled(chunk->getPhysBody(nullptr))) << c.what << ": awake";
        // Without a sub-definition the chunk shares the jar's definition, so component numbers
        // keep their meaning: 0 is missing, 1 is present, and the points are that component's
        // untouched 5.
        if (c.ownDefinition) {
            EXPECT_EQ(chunk->getDefinition(), jar->getDefinition()) << c.what;
            EXPECT_EQ(chunk->getComponentStatus(0).present, 0) << c.what;
            EXPECT_EQ(chunk->getComponentStatus(1).present, 1) << c.what;
            EXPECT_EQ(chunk->getChildGeom(1), lipGeom) << c.what << ": the chunk took the lip's geom";
            EXPECT_FLOAT_EQ(chunk->getHitPoints(), 5.0f) << c.what;
        } else {
            EXPECT_STREQ(chunk->getDefinition()->name.text, "shard") << c.what;
            EXPECT_FLOAT_EQ(chunk->getHitPoints(), 3.0f) << c.what;
        }
        const std::vector<std::string> cues = heard();
        EXPECT_EQ(cues.size(), c.cue ? 1u : 0u) << c.what;
        if (c.cue && !cues.empty()) {
            EXPECT_EQ(cues[0], "crack") << c.what;
        }
        if (c.dieTimer > 0.0f) {
            // 9.9 seconds leave the debris alive and 0.2 more take it past 10. Running it out here
            // also frees its name for the next case.
            chunk->process(9.9f);
            EXPECT_TRUE(chunk->isEnabled()) << c.what;
            chunk->process(0.2f);
            EXPECT_FALSE(chunk->isEnabled()) << c.what << ": debris goes after ten seconds";
        }
    }
}

// A chunk breaking off calls the object's chunk-created event with the
// object and the chunk, and the chunk takes the event for its own chunks;
// an object without the event calls nothing.
TEST_F(PhysicsDamageTest, AChunkBreakingOffCallsTheChunkCreatedEvent)
{
    for (bool withEvent : { true, false }) {
        SCOPED_TRACE(withEvent);
        gChunkCalls.clear();
        const std::string name = withEvent ? "urn" : "plainurn";
        // The second urn is made while the first one's chunk still exists, which is why its chunk
        // is called TPO1.
        CPhysicsObject* urn = make(name.c_str(), { { 1, 100.0f, 0.0f, { 1 } }, { 2, 5.0f, 2.0f, { 0 }, "shard" } },
                                   CVector(0, 0, withEvent ? 0.0f : 12.0f));
        // The event is set after the object is made and before the blow, since the chunk is
        // created inside getHurt.
        if (withEvent)
            urn->chunkCreatedEvent.setData(gChunkEventText);
        SDamageInfo d = hit(10.0f, urn->getPos() + CVector(2.0f, 0.5f, 0));
        EXPECT_TRUE(urn->getHurt(d));
        CPhysicsObject* chunk = transient(withEvent ? "TPO0" : "TPO1");
        ASSERT_NE(chunk, nullptr);
        if (!withEvent) {
            EXPECT_TRUE(gChunkCalls.empty());
            EXPECT_TRUE(chunk->chunkCreatedEvent.isEmpty());
            continue;
        }
        ASSERT_EQ(gChunkCalls.size(), 1u);
        // The pointers are cut to 32 bits in the same way as the script words they are compared
        // with.
        EXPECT_EQ(gChunkCalls[0].first, (u32)(uintptr_t)urn);
        EXPECT_EQ(gChunkCalls[0].second, (u32)(uintptr_t)chunk);
        EXPECT_STREQ(chunk->chunkCreatedEvent.getData(), gChunkEventText) << "the chunk carries the event on";
    }
}

TEST_F(PhysicsDamageTest, PiecesCutOffFallAway)
{
    // Three chunks in a row: the middle one knocked out leaves the third cut
    // off from the first.
    CPhysicsObject* row = make("row", { { 2, 50.0f, 0.0f, { 1 } }, { 2, 5.0f, 2.0f, { 0, 2 } }, { 2, 50.0f, 4.0f, { 1 } } });
    SDamageInfo d = hit(10.0f, CVector(2.0f, 0.5f, 0));
    // The blow is struck inside the capture, because the search for loose pieces reports where
    // each one starts. Part 2 still has its 50 points; it leaves only because its single link ran
    // through part 1.
    std::string report = captureReport([&] { row->getHurt(d); });
    EXPECT_NE(report.find("starting at part 2\n"), std::string::npos) << report;
    EXPECT_EQ(row->getComponentStatus(0).present, 1);
    EXPECT_EQ(row->getComponentStatus(1).present, 0);
    EXPECT_EQ(row->getComponentStatus(2).present, 0);
    CPhysicsObject* knocked = transient("TPO0");
    CPhysicsObject* cut = transient("TPO1");
    ASSERT_NE(knocked, nullptr);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(knocked->getComponentStatus(1).present, 1);
    EXPECT_EQ(cut->getComponentStatus(2).present, 1);
    EXPECT_EQ(cut->getComponentStatus(1).present, 0);
    EXPECT_FLOAT_EQ(row->getHitPoints(), 50.0f) << "the rest of the blow is banked against the sturdy chunk";
    // A blow too weak to knock a kind 2 piece loose takes no points from it. The full 10 is kept
    // in bankedDamage while the piece stays at 50.
    EXPECT_FLOAT_EQ(row->bankedDamage, 10.0f);
}

TEST_F(PhysicsDamageTest, TheBreakEventFiresOnceAndTheLastPartDies)
{
    // A single piece without neighbours: when it breaks off, nothing remains to carry the object.
    CPhysicsObject* cup = make("cup", { { 2, 5.0f, 0.0f, {}, "shard" } });
    cup->breakEvent.setData(gBreakEventText);
    SDamageInfo first = hit(10.0f, CVector(0, 0.5f, 0));
    EXPECT_TRUE(cup->getHurt(first));
    EXPECT_EQ(gBreakEvents, 1);
    EXPECT_FLOAT_EQ(cup->getHitPoints(), 0.0f);
    EXPECT_FALSE(cup->isEnabled()) << "nothing left: it dies";
    // A new record and so a new attack. The event stays at one call because the points were
    // already at 0, not because a repeated attack was ignored.
    SDamageInfo second = hit(10.0f, CVector(0, 0.5f, 0));
    cup->getHurt(second);
    EXPECT_EQ(gBreakEvents, 1) << "once, when the points first reach 0";
}

TEST_F(PhysicsDamageTest, AFullQueueWarnsAndThePassFinishes)
{
    // 130 one-point pieces, each the parent of the next 27 in a tree, and
    // two far sturdy chunks: a blow of 100 fills the queue of 100.
    std::vector<SObjectPiece> pieces;
    for (int i = 0; i < 130; i++) {
        SObjectPiece p = { 1, 1.0f, 0.01f * (float)i, {} };
        // Piece 0 leads to 1-27, piece 1 to 28-54, piece 2 to 55-81, piece 3 to 82-108, and piece
        // 4 to the rest up to 129, where the second condition stops it. The walk thus meets far
        // more pieces at once than its queue holds.
        for (int k = 27 * i + 1; k <= 27 * i + 27 && k < 130; k++)
            p.neighbours.push_back(k);
        pieces.push_back(p);
    }
    // No link leads to these two and they lie 30 and 35 feet from the blow, so they keep their
    // 1000 points each.
    pieces.push_back({ 2, 1000.0f, 30.0f, {}, "shard" });
    pieces.push_back({ 2, 1000.0f, 35.0f, {}, "shard" });
    CPhysicsObject* heap = make("heap", pieces);
    SDamageInfo d = hit(100.0f, CVector(0, 0.5f, 0));
    std::string report = captureReport([&] { EXPECT_TRUE(heap->getHurt(d)); });
    EXPECT_NE(report.find("WARNING: physics actor Queue full finding chunks to toss?\n"), std::string::npos);
    int spent = 0;
    for (int c = 0; c < 130; c++)
        spent += heap->getComponentStatus(c).hitPoints == 0.0f ? 1 : 0;
    // A kind 1 piece uses up its one point of the blow, so 100 strength empties exactly 100 of the
    // 130.
    EXPECT_EQ(spent, 100) << "the blow is spent whole";
    // 130 + 2 * 1000 points at the start, less the 100 spent.
    EXPECT_FLOAT_EQ(heap->getHitPoints(), 2030.0f);
}

TEST_F(PhysicsDamageTest, ContactsBecomeDamageImpactsAndSlides)
{
    CSoundRig rig(disc);
    ASSERT_NO_FATAL_FAILURE(startCues(rig));
    // The weight of a one-piece object, since each piece has a mass of 0.01.
    const float lbs = CPhysics::convertMassToLbs(0.01f);
    const struct {
        const char* what;
        CVector velocity;   // the object's
        CVector normal;
        bool flag;
        // Only the speed along the normal counts: falling at 30 against (0, -1, 0) gives 30,
        // sliding along x gives 0. The threshold of 1 comes off after the weight is multiplied in,
        // and a result below 0 is taken as 0 further down.
        float damage;
        const char* cue;    // "" none
        // 1 for a plain contact, 2 for a sliding one. An unflagged contact still sets the state,
        // though it does no damage and makes no sound.
        int contactState;
    } kCases[] = {
        { "falling at 30", CVector(0, -30, 0), CVector(0, -1, 0), true, 30.0f * lbs - 1.0f, "knock", 1 },
        { "falling at 4: soft", CVector(0, -4, 0), CVector(0, -1, 0), true, 4.0f * lbs - 1.0f, "", 1 },
        { "a contact not flagged", CVector(0, -30, 0), CVector(0, -1, 0), false, 0.0f, "", 1 },
        { "sliding at 8", CVector(8, 0, 0), CVector(0, -1, 0), true, 0.0f, "", 2 },
    };
    int n = 0;
    for (const auto& c : kCases) {
        gSound->stop();
        const std::string name = "pot" + std::to_string(n++);
        CPhysicsObject* pot = make(name.c_str(), { { 1, 1000.0f, 0.0f, {} } }, CVector(0, 0, 5.0f * (float)n));
        phBody* body = pot->getPhysBody(nullptr);
        BodyEnable(body);
        // The body gets the same velocity that the contact record carries, so both sources of the
        // object's speed agree.
        BodySetLinearVel(body, c.velocity.x, c.velocity.y, c.velocity.z);
        SCollisionNotify note;
        note.reset();
        note.result.context.actor = pot;
        // The contact is placed at the body's own position rather than at its rim.
        note.result.point = CVector(BodyGetPosition(body)[0], BodyGetPosition(body)[1], BodyGetPosition(body)[2]);
        note.result.normal = c.normal;
        note.flag = c.flag;
        note.pointVelocity = c.velocity;
        // Called directly with one record, without the game's queue, so no simulated contact can
        // add to the damage.
        pot->convertCollisionToDamage(1, &note);
        const float expected = c.damage > 0.0f ? c.damage : 0.0f;
        // The tolerance grows with the damage, because the points are a small difference taken
        // from 1000 in single precision.
        EXPECT_NEAR(1000.0f - pot->getHitPoints(), expected, 1e-3f * (1.0f + expected)) << c.what;
        EXPECT_EQ(pot->contactState, c.contactState) << c.what;
        const std::vector<std::string> cues = heard();
        EXPECT_EQ(cues.size(), c.cue[0] ? 1u : 0u) << c.what;
        // The slide sound is not started by the contact itself, which is why the case expects no
        // cue above. The contact only marks the object for processing, and the next process()
        // starts the sound.
        if (c.contactState == CPhysicsObjectBase::kContactSliding) {
            EXPECT_NE(pot->flags & kActorFlag_Processes, 0u) << c.what;
            pot->process(1.0f / 30.0f);
            const std::vector<std::string> sliding = heard();
            ASSERT_EQ(sliding.size(), 1u) << c.what;
            EXPECT_EQ(sliding[0], "slide") << c.what;
        } else if (c.cue[0] && !cues.empty()) {
            EXPECT_EQ(cues[0], c.cue) << c.what;
        }
    }
}

TEST_F(PhysicsDamageTest, ADropBreaksAVaseThroughItsContactsFromFourFeetNotFromOne)
{
    // Hurt above 12 feet a second of closing speed: a fall of 4 feet lands at
    // about 16, one of 1 foot at about 8.
    const float lbs = CPhysics::convertMassToLbs(0.02f);
    const struct {
        float height;
        bool breaks;
    } kCases[] = { { 4.0f, true }, { 1.0f, false } };
    int n = 0;
    for (const auto& c : kCases) {
        const std::string name = "vase" + std::to_string(n++);
        // With these two numbers the weight cancels out: (speed * lbs - 12 * lbs) * 100 / lbs is
        // 100 points for each foot per second above 12. Sixteen gives about 400, far more than the
        // 25 points there are; eight gives none.
        CPhysicsObject* vase = make(name.c_str(), { { 1, 20.0f, 0.0f, { 1 } }, { 2, 5.0f, 0.0f, { 0 }, "shard" } },
                                    CVector(10.0f * (float)n, c.height, 0), 12.0f * lbs, 100.0f / lbs);
        dropForTwoSeconds(vase);
        EXPECT_EQ(vase->getHitPoints() < 25.0f, c.breaks) << c.height << " ft: " << vase->getHitPoints();
        EXPECT_EQ(vase->getComponentStatus(0).damageLevel, c.breaks ? 1 : 0) << c.height << " ft: the body is spent";
    }
}

TEST_F(PhysicsDamageTest, GibsComeFromTheGibSet)
{
    // The seams stay installed once set, by this test or another, so they are put in only if
    // missing.
    if (!gGibChunkLists.isInstalled())
        installWorldSeams();
    CChunkManager::init();
    CSoundRig rig(disc);
    ASSERT_NO_FATAL_FAILURE(startCues(rig));
    // Gib set 0 holds two pieces of the model, set 1 none. A piece's
    // diagonal is 0.866; the 4.5-foot component's half diagonal 3.897 is
    // used up by the fifth random gib.
    const struct {
        const char* what;
        int gibSet;
        int flags;
        EDamageType type;
        // The random case counts diagonals: four gibs cover 4 * 0.866 = 3.464, still short of
        // 3.897, and the fifth brings it to 4.330.
        int gibs;
        bool cue;
    } kCases[] = {
        { "each entry once", 0, 0, eDamageGeneric, 2, true },
        { "random, until half the diagonal is covered", 0, CPhysicsObjectPropertiesBase::kFlagRandomGibs,
          eDamageGeneric, 5, true },
        { "an empty set: the cue alone", 1, 0, eDamageGeneric, 0, true },
        { "an empty set picks nothing at random", 1, CPhysicsObjectPropertiesBase::kFlagRandomGibs, eDamageGeneric, 0,
          true },
        { "silently", 0, 0, eDamageSilent, 2, false },
    };
    int n = 0;
    for (const auto& c : kCases) {
        gSound->stop();
        // Empties the lists left by the case before, so the count below covers this case's gibs
        // only.
        CChunkManager::reset();
        const std::string name = "urn" + std::to_string(n++);
        const int flags = c.flags;
        CPhysicsObject* urn =
            make(name.c_str(), { { 1, 10.0f, 0.0f, {}, "", 1, c.gibSet, 4.5f } }, CVector(0, 0, 10.0f * (float)n), 1.0f,
                 1.0f, [flags](SPhysicsFileSource& s) {
                     // Two equal entries in set 0 and none in set 1. Being equal, they let a
                     // random pick choose either without changing the size that is counted.
                     s.gibSets = { { { 0, 0 }, { 0, 0 } }, {} };
                     s.properties[0].flags = flags;
                 });
        CChunkList* list = static_cast<CChunkList*>(urn->getDefinition()->file->models[0].chunkList);
        ASSERT_NE(list, nullptr) << c.what;
        SDamageInfo d = hit(0.0f, urn->getPos(), c.type);
        // Called directly and with no strength, so no points are lost and no chunk is tossed; the
        // record serves for its kind and its point.
        urn->gibComponent(urn->getDefinition(), 0, &d);
        EXPECT_EQ(list->getChunkCount(), c.gibs) << c.what;
        EXPECT_EQ(heard().size(), c.cue ? 1u : 0u) << c.what;
        if (c.gibs > 0 && !c.flags) {
            // Fixed gibs start at their part's centre, in the world.
            const CVector at = list->getFirstChunk()->position;
            EXPECT_NEAR(at.x, urn->getPos().x, 1e-4f) << c.what;
            EXPECT_NEAR(at.y, urn->getPos().y + 0.25f, 1e-4f) << c.what;
            EXPECT_NEAR(at.z, urn->getPos().z, 1e-4f) << c.what;
        }
    }
    CChunkManager::kill();
}

TEST_F(PhysicsDamageTest, AWholeObjectAbsorbsHitsUntilTheirSumPassesItsThreshold)
{
    // One piece of 30 points. Each hit: its strength, whether it repeats
    // the last hit's attack, what getHurt answers, the points after it and
    // the damage summed so far.
    struct SHit {
        float strength;
        bool sameAttack;
        bool hurt;
        // Points left after the hit; an absorbed hit leaves them unchanged.
        float points;
        // Stops growing once hits go straight on, as the 12 in the first case shows.
        float summed;
    };
    const struct {
        const char* what;
        // The cases follow one rule. While the sum is below the threshold, a hit is added to it,
        // and if the sum then exceeds the threshold, the whole sum is dealt: 4 + 4 + 4 = 12 takes
        // 30 to 18. Once the sum has reached the threshold, later hits deal only their own
        // strength. A sum of exactly 10 is therefore never dealt, and the next hit of 1 leaves 29.
        float threshold;
        std::vector<SHit> hits;
    } kCases[] = {
        { "threshold 10: 4 and 4 absorbed, the third passes as 12, then hits go straight on", 10.0f,
          { { 4, false, false, 30, 4 }, { 4, false, false, 30, 8 }, { 4, false, true, 18, 12 }, { 4, false, true, 14, 12 } } },
        { "an attack counts once", 10.0f, { { 4, false, false, 30, 4 }, { 4, true, false, 30, 4 }, { 7, false, true, 19, 11 } } },
        { "exactly the threshold is still absorbed", 10.0f, { { 10, false, false, 30, 10 }, { 1, false, true, 29, 10 } } },
        { "threshold 0 passes every hit", 0.0f, { { 4, false, true, 26, 0 }, { 4, false, true, 22, 0 } } },
    };
    int n = 0;
    for (const auto& c : kCases) {
        const std::string name = "absorb" + std::to_string(n++);
        // This property is where the absorbing threshold is stored.
        CPhysicsObject* o = make(name.c_str(), { { 1, 30.0f, 0.0f, {} } }, CVector(0, 0, 0), 1.0f, 1.0f,
                                 [&](SPhysicsFileSource& s) { s.properties[0].firstDerivedFloat = c.threshold; });
        SDamageInfo last;
        for (size_t i = 0; i < c.hits.size(); i++) {
            const SHit& h = c.hits[i];
            SDamageInfo d = hit(h.strength, CVector(0, 0.5f, 0));
            // Only the id is carried over; the strength is the table's, so the second case shows
            // that a repeat is not added to the sum.
            if (h.sameAttack)
                d.attackId = last.attackId;
            // Copied before getHurt, which may change the record it is given.
            last = d;
            EXPECT_EQ(o->getHurt(d), h.hurt) << c.what << ", hit " << i;
            // An absorbed hit counts as handled even though getHurt answers false.
            EXPECT_EQ(d.handled, 1u) << c.what << ", hit " << i;
            EXPECT_FLOAT_EQ(o->getHitPoints(), h.points) << c.what << ", hit " << i;
            EXPECT_FLOAT_EQ(o->getAccumulatedDamage(), h.summed) << c.what << ", hit " << i;
        }
    }
}

// The update packet: its type registered with its payload size, filled from
// the object's statuses at the layout's offsets, and never sent, since no
// session runs here.
TEST_F(PhysicsDamageTest, TheUpdatePacketCarriesTheStatusesAndIsNeverSent)
{
    struct SType {
        const CPacketTypeInfo* type;
        const char* name;
        int payload;
    } const types[] = {
        { &CPacket_CPhysicsObjectBase_die::typeInfo, "CPacket_CPhysicsObjectBase_die", 4 },
        { &CPacket_CPhysicsObjectBase_update::typeInfo, "CPacket_CPhysicsObjectBase_update", 156 },
        { &CPacket_CPhysicsObjectBase_gibObject::typeInfo, "CPacket_CPhysicsObjectBase_gibObject", 4 },
        { &CPacket_ObjectFactorySync::typeInfo, "CPacket_ObjectFactorySync", 44 },
    };
    for (const SType& t : types) {
        EXPECT_STREQ(t.name, t.type->name);
        EXPECT_EQ(1, t.type->value) << t.name;
        EXPECT_EQ(t.payload, t.type->payloadSize) << t.name;
        EXPECT_EQ(2, t.type->flags) << t.name;
        bool registered = false;
        // Looks for the type by address, so a second type of the same name would not pass for it.
        for (int i = 0; i < gPacketTypeCount; i++)
            registered = registered || gPacketTypeList[i] == t.type;
        EXPECT_TRUE(registered) << t.name;
    }

    CPhysicsObject* o = make("sent", { { 1, 30.0f, 0.0f, { 1 } }, { 1, 10.0f, 1.0f, { 0 } } });
    SDamageInfo d = hit(4.0f, CVector(0, 0.5f, 0));
    ASSERT_TRUE(o->getHurt(d));
    // A condition of the refusals that follow: they show what happens without a session, so a
    // session left open by another test must stop this one.
    ASSERT_FALSE(gMultiplayer);
    EXPECT_FALSE(CPacket_CPhysicsObjectBase_update::buildAndSend(o, true)) << "no session: nothing is sent";
    EXPECT_FALSE(CPacket_CPhysicsObjectBase_die::buildAndSend(o));
    EXPECT_FALSE(gObjectFactory->addPhysicsObject(o, nullptr));
    EXPECT_EQ(0, gObjectFactory->getPendingCount());

    CPacket_CPhysicsObjectBase_update packet;
    packet.fill(o, true);
    const CEntityHandleBase handle(o);
    // The fields are read as raw bytes at fixed offsets, not through the struct's members. Moving
    // or resizing a member then fails here, although code using the names would still compile and
    // agree with itself.
    const u8* bytes = (const u8*)&packet.payload;
    struct SField {
        // The offsets leave room for 24 components: present flags of 2 bytes run from 6 to 54,
        // padding leads to 56, and hit points of 4 bytes run from 56 to 152, where the flag byte
        // sits. Padding brings the total to 156.
        int offset;
        float want;
        bool isFloat;
    } const fields[] = {
        { 0, (float)handle.slot, false }, { 2, (float)handle.serial, false }, { 4, 2.0f, false },
        { 6, 1.0f, false }, { 8, 1.0f, false },
        { 56, o->getComponentStatus(0).hitPoints, true }, { 60, o->getComponentStatus(1).hitPoints, true },
    };
    for (const SField& f : fields) {
        float got;
        if (f.isFloat) {
            memcpy(&got, bytes + f.offset, 4);
        } else {
            u16 v;
            memcpy(&v, bytes + f.offset, 2);
            got = (float)v;
        }
        EXPECT_EQ(f.want, got) << "at " << f.offset;
    }
    EXPECT_LT(o->getComponentStatus(0).hitPoints + o->getComponentStatus(1).hitPoints, 40.0f) << "the hit counted";
    // The second argument of fill(), given as true above.
    EXPECT_EQ(1, bytes[152]);
}

// A received update copies the statuses into an enabled physics object;
// counts it cannot hold and handles of nothing are refused whole.
TEST_F(PhysicsDamageTest, AReceivedUpdateIsRefusedUnlessItFits)
{
    struct SCase {
        // The object has two components. A count of 1 is accepted and updates the first alone; 3
        // is more than the object has, 25 more than the packet can hold, and -1 is no count at
        // all.
        s16 count;
        bool staleHandle;
        bool applied;
    } const cases[] = {
        { 2, false, true }, { 1, false, true }, { 3, false, false },
        { 25, false, false }, { -1, false, false }, { 2, true, false },
    };
    int n = 0;
    for (const SCase& c : cases) {
        const std::string name = "mirror" + std::to_string(n++);
        CPhysicsObject* o = make(name.c_str(), { { 1, 30.0f, 0.0f, { 1 } }, { 1, 10.0f, 1.0f, { 0 } } });
        CPacket_CPhysicsObjectBase_update packet;
        // Starts from a valid packet for this object, so each refusal comes from the one thing
        // changed afterwards.
        packet.fill(o, false);
        packet.payload.componentCount = c.count;
        packet.payload.hitPoints[0] = 12.0f;
        packet.payload.present[1] = 0;
        packet.payload.hitPoints[1] = 0.0f;
        // The slot is still right but the serial no longer is, as for a handle whose actor has
        // gone and whose slot was used again.
        if (c.staleHandle)
            packet.payload.serial = (u16)(packet.payload.serial + 1);
        EXPECT_EQ(c.applied, packet.apply()) << c.count << " " << c.staleHandle;
        EXPECT_FLOAT_EQ(c.applied ? 12.0f : 30.0f, o->getComponentStatus(0).hitPoints) << c.count;
        // With a count of 1 the packet still says the second component is gone, yet the object
        // keeps it, because entries past the count are not read.
        const bool secondTaken = c.applied && c.count >= 2;
        EXPECT_EQ(secondTaken ? 0 : 1, o->getComponentStatus(1).present) << c.count;
    }
}

// Death and gibbing received: the named physics object dies, or its
// components are gibbed; a handle of nothing, or of another kind of actor,
// is ignored.
TEST_F(PhysicsDamageTest, ReceivedDeathAndGibbingReachOnlyPhysicsObjects)
{
    struct SCase {
        bool gib;
        int target;   // 0 the object, 1 a stale handle, 2 an actor of another kind
        bool applied;
    } const cases[] = {
        { false, 0, true }, { false, 1, false }, { false, 2, false },
        { true, 0, true }, { true, 1, false }, { true, 2, false },
    };
    int n = 0;
    for (const SCase& c : cases) {
        const std::string name = "remote" + std::to_string(n++);
        CPhysicsObject* o = make(name.c_str(), { { 1, 30.0f, 0.0f, { 1 } }, { 1, 10.0f, 1.0f, { 0 } } });
        // A live actor with a valid handle, so this target can be refused only for its kind.
        CActor other;
        CEntityHandleBase handle(o);
        if (c.target == 1)
            handle.serial = (u16)(handle.serial + 1);
        else if (c.target == 2)
            handle = CEntityHandleBase(&other);
        bool applied;
        if (c.gib) {
            CPacket_CPhysicsObjectBase_gibObject packet;
            packet.payload.slot = handle.slot;
            packet.payload.serial = handle.serial;
            applied = packet.apply();
        } else {
            CPacket_CPhysicsObjectBase_die packet;
            packet.payload.slot = handle.slot;
            packet.payload.serial = handle.serial;
            applied = packet.apply();
        }
        EXPECT_EQ(c.applied, applied) << c.gib << " " << c.target;
        // Gibbing spawns the components' gibs and leaves the object be.
        EXPECT_EQ(c.gib || !c.applied, o->isEnabled()) << c.gib << " " << c.target;
    }
}

// A chunk described by the factory and received where the original is
// gone comes back under the same handle, class, definition and pose, named
// "OFA", a replica, listed and transient, and takes from its parent (here
// a whole object of the same definition) the geom of the component marked
// to go; the description's fields sit at the layout's offsets.
TEST_F(PhysicsDamageTest, AReceivedFactorySyncMirrorsTheObjectUnderItsHandle)
{
    CPhysicsObject* o = make("mirrored", { { 1, 30.0f, 0.0f, { 1 } }, { 1, 10.0f, 1.0f, { 0 } } });
    // Set up by hand and not through make(), because it must load the file already written for the
    // first object. That gives both the same definition, which the passing of a geom needs.
    CPhysicsObject* parent = new CPhysicsObject;
    parent->definitionName = "mirrored.phys";
    made.push_back(parent);
    setUpActor(parent, "whole", CVector(5, 0, 0));
    const CVector at(2.0f, 3.0f, -4.0f);
    const CEulerAngles angles(0.25f, 0.5f, -0.125f);
    o->setPosEulerAngles(&at, &angles);
    const CPhysicsObjectDefinition* definition = o->getDefinition();
    ASSERT_EQ(definition, parent->getDefinition());
    const CEntityHandleBase handle(o), parentHandle(parent);

    CPacket_ObjectFactorySync packet;
    CObjectFactory::describe(o, parent, packet.payload);
    const u8* bytes = (const u8*)&packet.payload;
    // Each reader returns a double, which holds a full 32-bit hash exactly where a float would
    // round it. memcpy avoids reading the bytes through a pointer of another type.
    auto u16At = [&](int offset) { u16 v; memcpy(&v, bytes + offset, 2); return (double)v; };
    auto s16At = [&](int offset) { s16 v; memcpy(&v, bytes + offset, 2); return (double)v; };
    auto u32At = [&](int offset) { u32 v; memcpy(&v, bytes + offset, 4); return (double)v; };
    auto f32At = [&](int offset) { f32 v; memcpy(&v, bytes + offset, 4); return (double)v; };
    struct SField {
        int offset;
        double got;
        double want;
    } const fields[] = {
        { 0, u16At(0), 1 }, { 2, u16At(2), (double)handle.slot }, { 4, u16At(4), (double)handle.serial },
        { 8, u32At(8), (double)CPhysicsObject::classType.getNameHash() },
        { 12, s16At(12), (double)getPhysicsFileCacheIndex(definition->file) },
        { 14, s16At(14), (double)definition->file->findObjectByName("mirrored") },
        { 16, f32At(16), 2.0 }, { 20, f32At(20), 3.0 }, { 24, f32At(24), -4.0 },
        { 28, f32At(28), 0.25 }, { 32, f32At(32), 0.5 }, { 36, f32At(36), -0.125 },
        { 40, u16At(40), (double)parentHandle.slot }, { 42, u16At(42), (double)parentHandle.serial },
    };
    for (const SField& f : fields)
        EXPECT_EQ(f.want, f.got) << "at " << f.offset;
    ASSERT_GE(getPhysicsFileCacheIndex(definition->file), 0);

    // The original leaves; its mirror takes its handle. The second
    // component is the one breaking off the parent.
    made.erase(std::find(made.begin(), made.end(), o));
    delete o;
    // The marks live on the components of the shared definition, not on either object, so setting
    // them here is seen by whatever the parent and the mirror do with that definition. The cast is
    // needed because the object hands its definition out as const.
    CPhysicsObjectComponent* components = const_cast<CPhysicsObjectComponent*>(&definition->components[0]);
    components[0].scratchMark = CPhysicsObjectBase::kMarkStays;
    components[1].scratchMark = CPhysicsObjectBase::kMarkToss;
    // Held from before the sync, to show that the parent's own geom moves to the mirror.
    phGeom* moving = parent->getChildGeom(1);
    ASSERT_NE(nullptr, moving);
    CPhysicsObject* mirror = packet.apply();
    ASSERT_NE(nullptr, mirror);
    made.push_back(mirror);
    EXPECT_FALSE(gObjectFactory->isReceiving());
    // The handle was made from the deleted original. That it finds the mirror shows that slot and
    // serial are both the same.
    EXPECT_EQ(mirror, handle.ptr());
    EXPECT_STREQ("OFA", mirror->getName());
    EXPECT_EQ(mirror, game->findActorByName("OFA"));
    EXPECT_EQ(1, mirror->getNetworkRole());
    EXPECT_EQ(definition, mirror->getDefinition());
    EXPECT_TRUE(mirror->isEnabled());
    EXPECT_NE(0u, mirror->flags & kActorFlag_Recyclable);
    EXPECT_FLOAT_EQ(3.0f, mirror->getPos().y);
    EXPECT_FLOAT_EQ(0.5f, mirror->getOrient().heading);
    EXPECT_EQ(moving, mirror->getChildGeom(1));
    EXPECT_EQ(nullptr, mirror->getChildGeom(0));
    EXPECT_EQ(nullptr, parent->getChildGeom(1));
    EXPECT_NE(nullptr, parent->getChildGeom(0));
}

// A sync naming what cannot be made here is ignored whole: no actor, and
// the next entity keeps its usual handle.
TEST_F(PhysicsDamageTest, AFactorySyncNamingNothingMakableIsIgnored)
{
    CPhysicsObject* o = make("model", { { 1, 30.0f, 0.0f, {} } });
    CPhysicsObject* live = make("live", { { 1, 30.0f, 0.0f, {} } });
    SObjectFactorySyncPayload good;
    // Described while the object exists, then used after it is gone, so the slot and serial it
    // names are free. The second object stays alive to supply a slot in use.
    CObjectFactory::describe(o, nullptr, good);
    made.erase(std::find(made.begin(), made.end(), o));
    delete o;
    struct SCase {
        const char* what;
        std::function<void(SObjectFactorySyncPayload&)> change;
    } const cases[] = {
        { "no object", [](SObjectFactorySyncPayload& p) { p.objectCount = 0; } },
        { "two objects", [](SObjectFactorySyncPayload& p) { p.objectCount = 2; } },
        { "an unknown class", [](SObjectFactorySyncPayload& p) { p.classHash ^= 0x5A5A5A5Au; } },
        { "no physics object", [](SObjectFactorySyncPayload& p) { p.classHash = CActor::classType.getNameHash(); } },
        { "a file not cached", [](SObjectFactorySyncPayload& p) { p.fileIndex = (s16)getPhysicsFileCacheCount(); } },
        { "a negative file", [](SObjectFactorySyncPayload& p) { p.fileIndex = -1; } },
        { "a definition past the file", [](SObjectFactorySyncPayload& p) { p.definitionIndex = 2; } },
        { "a negative definition", [](SObjectFactorySyncPayload& p) { p.definitionIndex = -1; } },
        { "a slot in use", [live](SObjectFactorySyncPayload& p) { p.slot = live->getSlot(); } },
        { "serial 0", [](SObjectFactorySyncPayload& p) { p.serial = 0; } },
    };
    for (const SCase& c : cases) {
        CPacket_ObjectFactorySync packet;
        // Each case changes a fresh copy, so the changes do not pile up.
        packet.payload = good;
        c.change(packet.payload);
        EXPECT_EQ(nullptr, packet.apply()) << c.what;
        EXPECT_EQ(nullptr, game->findActorByName("OFA")) << c.what;
        EXPECT_FALSE(gObjectFactory->isReceiving()) << c.what;
        // If a refused sync left its slot and serial reserved for the next entity, this actor
        // would receive them.
        CActor next;
        EXPECT_FALSE(next.getSlot() == good.slot && next.getSerial() == good.serial) << c.what;
    }
    // Shows that the base description works, and so that each refusal above was caused by its
    // single change.
    CPacket_ObjectFactorySync packet;
    packet.payload = good;
    CPhysicsObject* mirror = packet.apply();
    ASSERT_NE(nullptr, mirror) << "the unchanged description is made";
    made.push_back(mirror);
}

namespace {

// The sample disc's vase, from its sources as the disc builder converts
// them: "models/vase.smb" and "physics/vase.phys2b".
void addDiscVase(CScopedDiscRoot& disc)
{
    // Its checks end only this function when they fail, so the caller wraps it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    std::vector<u8> model;
    std::string error;
    ASSERT_TRUE(convertGltfFile(RUVU_SOURCE_DIR "/disc-src/pods/WIIMODEL.POD/models/vase.gltf", model, error)) << error;
    disc.addFile("models/vase.smb", std::string(model.begin(), model.end()));
    // Its look is not what is tested: plain white for each of its glazes.
    for (const char* material : { "prop_vase", "prop_vase_band", "prop_vase_crack" })
        disc.addFile(std::string("materials/") + material + ".mtb", materialFileBytes(makeMaterial("white.tga")));
    // Passed in as the source's name and used afterwards as the name of the built file, since the
    // builder rewrites it.
    std::string name = "physics/vase.phys", bytes;
    ASSERT_TRUE(buildPhysicsSource(RUVU_SOURCE_DIR "/disc-src/loose/physics/vase.phys", name, bytes, error)) << error;
    disc.addFile(name, bytes);
}

} // namespace

TEST_F(PhysicsDamageTest, TheDiscsVaseBreaksDroppedFromFourFeetNotFromOne)
{
    // The vase weighs 3 lbs and is hurt by a landing whose closing speed
    // times the mass meeting the floor passes 14. Landing flat on the rim of
    // its base about half its mass (1.6 lbs) meets the floor: a fall of
    // 1 foot lands at 8 ft/s (under 13), one of 4 feet at 16 (over 25), and
    // every point past 14 counts tenfold, so the vase breaks whole.
    ASSERT_NO_FATAL_FAILURE(addDiscVase(disc));
    // In numbers: 1.6 * 8 = 12.8 stays under 14, while 1.6 * 16 = 25.6 deals (25.6 - 14) * 10 =
    // 116 against 28 points. The low drop comes first because it expects no TPO0; a lip left by
    // the breaking case would spoil that check.
    const struct {
        float height;
        bool breaks;
    } kCases[] = { { 1.0f, false }, { 4.0f, true } };
    int n = 0;
    for (const auto& c : kCases) {
        CPhysicsObject* vase = new CPhysicsObject;
        vase->definitionName = "vase.phys";
        made.push_back(vase);
        const std::string name = "vase" + std::to_string(n++);
        setUpActor(vase, name.c_str(), CVector(10.0f * (float)n, c.height, 0));
        ASSERT_EQ(vase->getDefinition()->components.n(), 4);
        EXPECT_FLOAT_EQ(vase->getHitPoints(), 28.0f);
        EXPECT_NEAR(CPhysics::convertMassToLbs(BodyGetMassValue(vase->getPhysBody(nullptr))), 3.0f, 1e-3f);
        dropForTwoSeconds(vase);
        EXPECT_EQ(vase->getHitPoints(), c.breaks ? 0.0f : 28.0f) << c.height << " ft";
        EXPECT_EQ(vase->isEnabled(), !c.breaks) << c.height << " ft: nothing of it is left";
        // The lip alone leaves as an object, of its own definition; the
        // shards burst rather than leave whole.
        CPhysicsObject* lip = transient("TPO0");
        ASSERT_EQ(lip != nullptr, c.breaks) << c.height;
        if (lip) {
            EXPECT_STREQ(lip->getDefinition()->name.text, "vase_lip");
            EXPECT_EQ(transient("TPO1"), nullptr);
        }
    }
}

TEST_F(PhysicsDamageTest, ABreakDrawsItsTossAndGibsInTheirOrder)
{
    // An exploding jar of a body (two gibs) and a chunk, broken whole by
    // one blow from a collider moving at (3, 0, -6). With the generator
    // seeded these are its draws, in the order the break takes them: the
    // chunk's push, then for each gib its direction's x, y and z, its
    // speed, and the debris piece's spin about z, y and x and its rate.
    static const float kDraws[] = {
        0.661857545f,                                                                                // chunk push
        0.950537264f, 0.495091915f, 0.161529124f, 0.0368397944f,                                     // gib 1
        0.707264304f, 0.178100452f, 0.593899429f, 0.658213675f,                                      // its spin
        0.0225368943f, 0.956091225f, 0.144790649f, 0.281637758f,                                     // gib 2
        0.317100435f, 0.946413338f, 0.395543128f, 0.789075375f,                                      // its spin
    };
    const u32 kSeed = 20261215u;
    // Comparing the state catches a draw added, dropped or taken elsewhere during the break, even
    // where the gibs' values would not show it.
    const u32 kAfter = 1694526428u;   // the state after the seventeen draws
    if (!gGibChunkLists.isInstalled())
        installWorldSeams();
    CChunkManager::init();
    CChunkManager::reset();
    // Starts the chunk pool afresh, so that getChunk(0) and getChunk(1) below are this jar's two
    // gibs.
    gPortalSet->resetChunks();
    // Only the body has a gib set, so the tossed chunk adds no gibs and no draws beyond its push.
    // The blow of 100 is far above the 15 points of the two pieces.
    CPhysicsObject* jar = make("dice", { { 1, 10.0f, 0.0f, { 1 }, "", 1, 0 }, { 2, 5.0f, 2.0f, { 0 }, "shard" } },
                               CVector(0, 0, 0), 1.0f, 1.0f, [](SPhysicsFileSource& s) {
                                   s.gibSets = { { { 0, 0 }, { 0, 0 } } };
                                   s.properties[0].flags = CPhysicsObjectPropertiesBase::kFlagExplode;
                               });
    const CVector collider(3.0f, 0.0f, -6.0f);
    SDamageInfo d = hit(100.0f, jar->getPos() + CVector(0, 0.5f, 0));
    d.notify.otherVelocity = collider;
    // Seeded as the last step before the blow, so that no draw made while setting up the jar
    // shifts the sequence.
    gRandomNumber = kSeed;
    EXPECT_TRUE(jar->getHurt(d));
    EXPECT_EQ(gRandomNumber, kAfter) << "seventeen draws, no more and no fewer";
    ASSERT_NE(transient("TPO0"), nullptr) << "the chunk is tossed";
    EXPECT_STREQ(transient("TPO0")->getDefinition()->name.text, "shard");
    EXPECT_EQ(static_cast<CChunkList*>(jar->getDefinition()->file->models[0].chunkList)->getChunkCount(), 2);
    const float pi = 3.14159265f;
    for (int g = 0; g < 2; g++) {
        // Skips the chunk's push, then takes eight draws for each gib: 0-3 for the throw and 4-7
        // for the spin.
        const float* r = &kDraws[1 + 8 * g];
        // Thrown away from the collider's path, in a random direction.
        CVector throwDir(-1.0f + 2.0f * r[0], -1.0f + 2.0f * r[1], -1.0f + 2.0f * r[2]);
        // The direction is scaled to a speed between 50 and 100 and added to the collider's
        // reversed velocity. For the first gib the fourth draw, 0.0368, gives 50 + 1.84 = 51.84.
        const CVector velocity = -collider + throwDir * ((50.0f + 50.0f * r[3]) / throwDir.length());
        // The draws come in the order z, y, x, so they are used backwards here: r[4] is z and r[6]
        // is x.
        CVector spin(-pi + 2.0f * pi * r[6], -pi + 2.0f * pi * r[5], -pi + 2.0f * pi * r[4]);
        // Gives the spin a rate between half pi and pi; the clamp that follows works on each axis
        // separately, so the final rate can be lower and the axis can tilt.
        spin = spin * ((0.5f * pi + 0.5f * pi * r[7]) / spin.length());
        for (float* axis : { &spin.x, &spin.y, &spin.z })
            *axis = *axis < -0.25f * pi ? -0.25f * pi : *axis > 0.25f * pi ? 0.25f * pi : *axis;
        const CChunkable* piece = getChunk(g);
        ASSERT_NE(piece->modelChunk, nullptr) << "gib " << g;
        const struct {
            const char* what;
            CVector got, want;
        } kChecks[] = { { "velocity", piece->velocity, velocity }, { "spin", piece->angularVelocity, spin } };
        for (const auto& k : kChecks) {
            EXPECT_NEAR(k.got.x, k.want.x, 1e-3f) << "gib " << g << " " << k.what;
            EXPECT_NEAR(k.got.y, k.want.y, 1e-3f) << "gib " << g << " " << k.what;
            EXPECT_NEAR(k.got.z, k.want.z, 1e-3f) << "gib " << g << " " << k.what;
        }
    }
    // Clears the pool before the chunk manager goes, so no gib outlives this test.
    gPortalSet->resetChunks();
    CChunkManager::kill();
}
