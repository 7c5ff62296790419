/*
 * Exercises actors through their native classes: defaults, set-up, enabling, level text, links
 * between actors and the property tables. A test typically takes an actor from make(), which
 * enters it in the fixture's game under its name, changes fields directly, runs set-up or a
 * property reader, and reads the fields back. Set-up is the turning point, since an actor enabled
 * before it stays out of the BSP. Class types and the frame number are globals that outlast a
 * single test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actorbase/character_base.h"
#include "actorbase/vehicle.h"
#include "core/io/woxstream_memory.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "physics/world/soft_body.h"
#include "render/resources/mini3d.h"
#include "support/actor_support.h"
#include "support/test_support.h"

namespace {

class ActorBase : public ActorTest {
protected:
    // Runs set-up for its yes or no alone; the error and warnings are dropped. The small s
    // matters: gtest's hook is SetUp, which this does not override.
    static bool setUp(CActorBase* a)
    {
        DynamicString error;
        CStrList warnings;
        return a->setupGracefully(error, warnings);
    }
};

// The bounds agree with each other: a box from (-4, 0, -4) to (4, 8, 4) has its centre at (0, 4,
// 0), and its corners lie 4 * sqrt(3), about 6.93, from there.
TEST_F(ActorBase, AFreshActorHasTheDefaults)
{
    CLevelActor* a = make("fresh");
    EXPECT_EQ(a->localBox.min, CVector(-4, 0, -4));
    EXPECT_EQ(a->localBox.max, CVector(4, 8, 4));
    EXPECT_NEAR(a->boundingRadius, 4.0f * sqrtf(3.0f), 1e-5f);
    EXPECT_EQ(a->boundsCenter, CVector(0, 4, 0));
    EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(a->flags, 9u);
    EXPECT_EQ(a->bspNode, -1);
    EXPECT_EQ(a->processRadius, 250.0f);
    EXPECT_EQ(a->processPriority, 100);
    EXPECT_EQ(a->restPart, -1);
    EXPECT_TRUE(a->restOnActorValid);
    EXPECT_EQ(a->setupState, CActorBase::eNotSetUp);

    // Built without make(), so it is in no list.
    CLevelActor loose;
    EXPECT_EQ(loose.getLink(), nullptr);
    EXPECT_EQ(loose.getNextInList(), nullptr);
}

// A heading more than half a turn either way is brought back by a whole turn: 4.0 becomes about
// -2.28 and -7.0 about -0.72, while 3.0 stays.
TEST_F(ActorBase, SetupWrapsTheOrientationIntoOneTurn)
{
    struct SCase {
        float heading;
        float expected;
        bool dirty;
    } const kCases[] = {
        { 4.0f, 4.0f - 2.0f * kPi, true },
        { 3.0f, 3.0f, false },
        { -7.0f, -7.0f + 2.0f * kPi, true },
    };
    for (const SCase& c : kCases) {
        CLevelActor* a = make("turned");
        a->orient = CEulerAngles(0, c.heading, 0);
        // Cleared first, so that a set flag afterwards comes from set-up, which sets it where the
        // heading changed and leaves it for 3.0.
        a->setPropertyDirty(CActorBase::CNetVar_orient::propertyIndex, false);
        EXPECT_TRUE(setUp(a));
        EXPECT_NEAR(a->orient.heading, c.expected, 1e-5f) << c.heading;
        EXPECT_EQ(a->isPropertyDirty(CActorBase::CNetVar_orient::propertyIndex), c.dirty) << c.heading;
        // Made from the wrapped angles, so dirMat has to match the orientation as set-up leaves
        // it.
        CMatrix m;
        m.genMatrix(a->orient);
        EXPECT_TRUE(a->dirMat == m);
        a->deleteThis();
    }
}

// A side with no thickness is widened about its middle to 0.01, here y from -0.005 to 0.005. The
// sides of length 2 stay as given.
TEST_F(ActorBase, BoxesAreNeverThinnerThanOneHundredth)
{
    CLevelActor* a = make("flat");
    a->setBoundingBox(CBoundingBox3D(CVector(0, 0, 0), CVector(2, 0, 2)));
    EXPECT_NEAR(a->localBox.min.y, -0.005f, 1e-7f);
    EXPECT_NEAR(a->localBox.max.y, 0.005f, 1e-7f);
    EXPECT_EQ(a->localBox.min.x, 0.0f);
    EXPECT_EQ(a->localBox.max.x, 2.0f);
    EXPECT_NEAR(a->boundsCenter.x, 1.0f, 1e-6f);
}

TEST_F(ActorBase, ProcessRadiusIgnoresNegatives)
{
    CLevelActor* a = make("r");
    a->setProcessRadius(-1.0f);
    EXPECT_EQ(a->processRadius, 250.0f);
    a->setProcessRadius(0.0f);
    EXPECT_EQ(a->processRadius, 0.0f);
}

// In level text the state is a number: above zero enables, zero or less disables. Writing gives 1
// or 0, so a 7 comes back out as 1.
TEST_F(ActorBase, CreateStatusAsLevelText)
{
    struct SCase {
        const char* text;
        bool enabled;
        const char* written;
    } const kCases[] = { { "0", false, "0" }, { "-3", false, "0" }, { "1", true, "1" }, { "7", true, "1" } };
    for (const SCase& c : kCases) {
        CLevelActor* a = make("status");
        CInStreamMemory in(c.text, (int)strlen(c.text));
        DynamicString error;
        // Property names match whatever their case; the write below spells this one createStatus.
        ASSERT_TRUE(a->readPropertyText("CREATESTATUS", in, error)) << c.text;
        EXPECT_EQ(a->isEnabled(), c.enabled) << c.text;
        EXPECT_EQ(a->createStatus, c.enabled ? (u32)kActorStatusEnabled : (u32)kActorStatusDisabled);
        CCaptureOutStream out;
        ASSERT_TRUE(a->writePropertyText("createStatus", out, error));
        EXPECT_EQ(out.text, c.written) << c.text;
        a->deleteThis();
    }
    CLevelActor* a = make("bad");
    // Text that is no number fails the read and leaves the state as it was.
    CInStreamMemory in("yes", 3);
    DynamicString error;
    EXPECT_FALSE(a->readPropertyText("createStatus", in, error));
    EXPECT_TRUE(a->isEnabled());
}

TEST_F(ActorBase, NamePropertyKeepsTheIndexTrue)
{
    CLevelActor* a = make("Before");
    ASSERT_EQ(game->findActorByName("Before"), a);
    const std::string name32(32, 'n');
    // The cases run on one actor in this order. At most 31 characters are kept: 32 are accepted
    // and cut, 33 are refused and the name from the case before stays. The index has to follow the
    // name as kept, not as given.
    struct SCase {
        std::string text;
        bool ok;
        std::string kept;
    } const kCases[] = {
        { "After", true, "After" },
        { name32, true, std::string(31, 'n') },
        { name32 + "x", false, std::string(31, 'n') },
    };
    for (const SCase& c : kCases) {
        CInStreamMemory in(c.text.data(), (int)c.text.size());
        DynamicString error;
        EXPECT_EQ(a->readPropertyText("name", in, error), c.ok) << c.text;
        EXPECT_EQ(std::string(a->getName()), c.kept);
        EXPECT_EQ(game->findActorByName(c.kept.c_str()), a) << c.text;
    }
    EXPECT_EQ(game->findActorByName("Before"), nullptr);
    EXPECT_EQ(a->processRadius, 250.0f) << "nothing after the name field was touched";
}

// Set-up puts an enabled actor into the BSP, so its node becomes 0 or more; for a disabled one it
// succeeds too, but the node stays -1.
TEST_F(ActorBase, SetupGracefullyEnablesAsTheStateWordSays)
{
    CLevelActor* on = make("on");
    CLevelActor* off = make("off");
    off->createStatus = kActorStatusDisabled;
    EXPECT_TRUE(setUp(on));
    EXPECT_TRUE(setUp(off));
    EXPECT_EQ(on->setupState, CActorBase::eSetUp);
    EXPECT_GE(on->bspNode, 0);
    EXPECT_EQ(off->bspNode, -1);
    EXPECT_FALSE(off->isEnabled());
    EXPECT_FALSE(on->wasVisible(1)) << "last drawn 999 frames back";
    on->lastVisibleFrame = (s32)gFrameNumber - 1;
    EXPECT_TRUE(on->wasVisible(1));

    // A failed set-up has a state of its own, apart from not set up, and ends with a box of 3
    // units each way about the origin.
    CFailingActor failing;
    EXPECT_FALSE(setUp(&failing));
    EXPECT_EQ(failing.setupState, CActorBase::eSetupFailed);
    EXPECT_EQ(failing.localBox.min, CVector(-3, -3, -3));
    EXPECT_EQ(failing.localBox.max, CVector(3, 3, 3));
}

TEST_F(ActorBase, DeprecatedClassesWarn)
{
    CLevelActor* a = make("old");
    const u32 savedFlags = CLevelActor::classType.classFlags;
    CLevelActor::classType.classFlags |= 1;
    DynamicString error;
    CStrList warnings;
    EXPECT_TRUE(a->setupGracefully(error, warnings));
    // The flags belong to the class, not to this actor. They are restored before the assertions,
    // because a failing ASSERT_EQ returns from the test at once.
    CLevelActor::classType.classFlags = savedFlags;
    ASSERT_EQ(warnings.n(), 1);
    EXPECT_STREQ(warnings.get(0), "Actor class 'CLevelActor' is deprecated.  Please find another solution.");
}

// enable() changes the state word and stamps the frame even before set-up; just the BSP insertion
// is held back.
TEST_F(ActorBase, EnablingNeedsTheSetUp)
{
    CLevelActor* a = make("late");
    a->createStatus = kActorStatusDisabled;
    a->enable(true);
    EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(a->bspNode, -1) << "not set up: kept out of the BSP";
    EXPECT_EQ(a->enabledFrame, (s32)gFrameNumber);
    // Started so that disabling has a flag to clear: enable(false) stops processing too and leaves
    // the game's actor lists dirty.
    a->startProcessing();
    a->enable(false);
    EXPECT_FALSE(a->isEnabled());
    EXPECT_EQ(a->flags & kActorFlag_Processing, 0u);
    EXPECT_TRUE(game->actorListsDirty);

    a->createStatus = kActorStatusDestroyed;
    a->enable(true);
    EXPECT_EQ(a->createStatus, (u32)kActorStatusDestroyed) << "any other state is left alone";
}

// Processing and cinematic control have separate bits beside the default 9; stopping one and
// ending the other clears just those, which leaves 9 again.
TEST_F(ActorBase, ProcessingAndCinematicFlags)
{
    CLevelActor* a = make("p");
    a->startProcessing();
    a->beginCinematControl();
    EXPECT_EQ(a->flags, 9u | kActorFlag_Processing | kActorFlag_CinematControl);
    a->stopProcessing(eStopProcessingOutOfRange);
    a->endCinematControl();
    EXPECT_EQ(a->flags, 9u);
    const std::string report = captureReport([&] { a->process(0.1f); });
    EXPECT_NE(report.find("Actor p is flushing CPU cycles down the toilet"), std::string::npos) << report;
}

// parent gets links in several directions: it carries a child, has a rester, rests on host and is
// a hero. Deleting it has to clear the pointers that the others and the game's lists hold to it.
TEST_F(ActorBase, DestructionLeavesNoLinkBehind)
{
    CLevelActor* parent = make("parent");
    CLevelActor* child = make("child");
    CLevelActor* host = make("host");
    CLevelActor* rester = make("rester");
    parent->attachActor(child);
    rester->restOnActor(parent, 3);
    parent->restOnActor(host, 0);
    setUp(parent);
    game->buildActiveSetActorList();
    // With an empty list the loop over it below would pass without checking anything.
    ASSERT_GT(game->setActorList.count, 0);
    ASSERT_TRUE(game->setHero(parent, 0));

    parent->deleteThis();
    EXPECT_EQ(child->getAttachParent(), nullptr);
    EXPECT_EQ(rester->getRestHost(), nullptr);
    EXPECT_EQ(host->getFirstRester(), nullptr);
    EXPECT_EQ(game->findActorByName("parent"), nullptr);
    EXPECT_FALSE(isHero(parent));
    for (int i = 0; i < game->setActorList.count; i++)
        EXPECT_NE(game->setActorList.actors[i], parent);
    for (int i = 0; i < game->renderList.count; i++)
        EXPECT_NE(game->renderList.actors[i], parent);
}

TEST_F(ActorBase, CharacterBaseAndVehicleTypes)
{
    // Supplies the overrides that let a character be constructed, and answers with the base's
    // class type, having none of its own.
    class CStandingCharacter : public CCharacterBase {
    public:
        const CEntityClassType* getClassType() const override { return &CCharacterBase::classType; }
        int getDeadState() override { return 0; }
        bool isJumping() const override { return false; }
    };
    CStandingCharacter character;
    // Two things are needed, a soft body and its active flag: the answer is false with no body and
    // with an idle one.
    EXPECT_FALSE(character.isSoftBodyActive());
    CSoftBodySim sim;
    character.softBody = &sim;
    EXPECT_FALSE(character.isSoftBodyActive());
    sim.active = 1;
    EXPECT_TRUE(character.isSoftBodyActive());
    EXPECT_EQ(character.factor, 0.25f);

    for (const char* abstractClass : { "CCharacterBase", "CVehicle", "CActorBase", "CActor" }) {
        DynamicString error;
        EXPECT_EQ(gActorClassRegistry->createByClassName(abstractClass, error), nullptr);
        EXPECT_STREQ(error, (std::string("Can't create instance of abstract type ") + abstractClass).c_str());
    }

    const CEntityClassType& vehicle = CVehicle::classType;
    const CEntityClassType& actor = CActor::classType;
    // A derived class lists its base's properties first, in the same order, then its own. Counting
    // from 0, the one CVehicle adds therefore has CActor's count as its index.
    ASSERT_EQ(vehicle.getPropertyCount(), actor.getPropertyCount() + 1);
    for (int i = 0; i < actor.getPropertyCount(); i++)
        EXPECT_STREQ(vehicle.properties[i].name, actor.properties[i].name);
    const CEntityProperty& warp = vehicle.properties[actor.getPropertyCount()];
    EXPECT_STREQ(warp.name, "CVehicle_CRPC_warpTo");
    EXPECT_EQ(warp.dataType, CEntityProperty::eRPC);
    EXPECT_EQ(warp.size, 48);
    EXPECT_TRUE(warp.hasFlag(CEntityProperty::eNetworkData));
    EXPECT_EQ(CVehicle::CRPC_warpTo::propertyIndex, actor.getPropertyCount());
}

// An index is the place in this table counted from 0: pos is the fourth name, so 3. A property
// inserted before it would shift the indices that follow.
TEST_F(ActorBase, ThePropertiesInTheirOrder)
{
    const char* const kNames[] = { "name", "levelSection", "createStatus", "pos", "orient",
                                   "CActorBase_CRPC_warpTo", "processRadius", "damageFilterEvent",
                                   "restOnActorValid" };
    const CEntityClassType& type = CActorBase::classType;
    ASSERT_EQ(type.getPropertyCount(), (int)std::size(kNames));
    for (int i = 0; i < type.getPropertyCount(); i++)
        EXPECT_STREQ(type.properties[i].name, kNames[i]);
    EXPECT_EQ(CActorBase::CNetVar_pos::propertyIndex, 3);
    EXPECT_EQ(CActorBase::CNetVar_orient::propertyIndex, 4);
    EXPECT_EQ(CActorBase::CRPC_warpTo::propertyIndex, 5);
    EXPECT_EQ(type.properties[5].size, 48);
    EXPECT_TRUE(type.properties[1].hasFlag(CEntityProperty::eNotWritten));

    // Written back: the level section is left out, the state word is 0 or 1.
    CLevelActor* a = make("Lamp");
    a->createStatus = kActorStatusDisabled;
    COutStreamMemory out;
    DynamicString error;
    {
        CWriter writer(out);
        ASSERT_TRUE(writer.beginBlock("Lamp", error));
        ASSERT_TRUE(a->writeText(writer, error)) << (const char*)error;
        ASSERT_TRUE(writer.endBlock(error));
    }
    const std::string text((const char*)out.getBuffer(), out.getSize());
    // createStatus follows name directly, although levelSection stands between them in the table,
    // because eNotWritten keeps that one out of the text.
    EXPECT_NE(text.find("\tname = Lamp\n\tcreateStatus = 0\n\tpos = 0, 0, 0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("levelSection"), std::string::npos) << text;
}

} // namespace
