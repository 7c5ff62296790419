// The cinematic skeleton model: its variant by name or at random, the
// hidden "c_" parts, the cloth's steps by fidelity and the movement it is
// fed, signals, synchronisation (pairs ended on either side, re-paired,
// freed), and its script functions.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "animation/bonesim.h"
#include "animation/character_info_variant.h"
#include "animation/skeletal_animation.h"
#include "characters/csmodel.h"
#include "core/math/mathutil.h"
#include "core/text/strlist.h"
#include "framework/dromel.h"
#include "framework/entity_class.h"
#include "prop_model_fixture.h"
#include "support/script_support.h"

namespace {

// Counts the signal events it raises.
class CCountingModel : public CCinematicSkeletonModel {
public:
    // Compares addresses and not contents, so a different command with the same text would not
    // count. The base is not called: the event is counted but not carried out.
    void callEventCommandPassingThis(const CEventCommand& command) override
    {
        if (&command == &eventToRaiseAtSignal)
            raised++;
    }
    int raised = 0;
};

class CinematicModelTest : public PropModelTest {
protected:
    // Makes a model and runs its set-up. Without the ok pointer a failed set-up fails the test
    // here; a caller that expects failure must pass one and check it. An empty file name leaves
    // the model without a definition.
    CCountingModel* makeModel(const char* name, const CVector& at = CVector(0, 0, 0), const char* file = "",
                              const char* variant = "Random", std::string* error = nullptr, bool* ok = nullptr)
    {
        CCountingModel* m = new CCountingModel;
        m->modelInstance.setModelName("plant.dfm");
        m->charInfoFilename = file;
        m->variantName = variant;
        // The names are assigned before this call because the set-up works from them.
        const bool done = setUp(m, name, at, error);
        if (ok)
            *ok = done;
        else
            EXPECT_TRUE(done) << name;
        return m;
    }
};

TEST_F(CinematicModelTest, TheVariantIsTheNamedOneOrARandomOneForRandomInAnyCase)
{
    deliverDefinition({ "green", "autumn", "flowering" });
    // The lookup ignores case but reports the definition's own spelling, so "AUTUMN" yields
    // "autumn". An empty name counts as "Random", whereas an unknown one is an error and does not
    // fall back to a random draw.
    struct SCase {
        const char* variant;
        bool ok;
        const char* taken;   // null: any
        const char* error;
    } const kCases[] = {
        { "autumn", true, "autumn", "" },
        { "AUTUMN", true, "autumn", "" },
        { "random", true, nullptr, "" },
        { "RaNdOm", true, nullptr, "" },
        { "", true, nullptr, "" },
        { "blue", false, nullptr, "Error finding variant 'blue' in cit file 'plant'" },
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.variant);
        std::set<std::string> taken;
        for (u32 seed = 1; seed <= 12; seed++) {
            // Reseeded before each model, so the twelve draws differ from one another but are the
            // same in every run.
            gRandomNumber = seed * 7919u;
            std::string error;
            bool ok = false;
            CCountingModel* m = makeModel("Plant", CVector(0, 0, 0), "plant", c.variant, &error, &ok);
            ASSERT_EQ(ok, c.ok) << error;
            if (!ok) {
                EXPECT_EQ(error, c.error);
                // A failed set-up leaves no variant to look at, so the case ends here; the
                // unloading after the loop still takes place.
                break;
            }
            ASSERT_NE(m->variant, nullptr);
            taken.insert(m->variant->getVariantName());
            EXPECT_STREQ(m->modelInstance.getModelName(), "plant.dfm");
        }
        // A named variant must come out the same under all twelve seeds, hence a set of exactly
        // one name.
        if (c.ok && c.taken) {
            EXPECT_EQ(taken, std::set<std::string>{ c.taken });
        } else if (c.ok) {
            EXPECT_GT(taken.size(), 1u) << "random draws take more than one variant";
        }
        game->unloadLevel();
    }
}

TEST_F(CinematicModelTest, OfALeafAndItsCollisionTwinOnlyTheLeafShows)
{
    // Once without and once with a definition, because the hiding of "c_" parts must not depend on
    // having one.
    struct SCase {
        const char* file;
    } const kCases[] = { { "" }, { "plant" } };
    deliverDefinition({ "green" });
    for (const SCase& c : kCases) {
        CCountingModel* m = makeModel("Plant", CVector(0, 0, 0), c.file);
        const char* const names[] = { "pot", "leaf", "c_leaf" };
        const bool shown[] = { true, true, false };
        for (int i = 0; i < 3; i++) {
            ASSERT_STREQ(m->modelInstance.getPartName(i), names[i]);
            EXPECT_EQ(m->modelInstance.getPartStatus(i), shown[i]) << c.file << " " << names[i];
        }
        // The collision part is not drawn, but the model must still take part in collisions.
        EXPECT_NE(m->flags & kActorFlag_Collides, 0u);
    }
}

// A second cloth on a second instance of the model, stepped by hand, is the
// yardstick of the model's own.
struct SHandCloth {
    // Declared before the cloth and so destroyed after it, since the cloth is set up on this
    // instance.
    CDeformableModelInstance instance;
    CClothSim cloth;
    SHandCloth()
    {
        instance.setModelName("plant.dfm");
        DynamicString error;
        CStrList warnings;
        // A constructor cannot use the ASSERT macros, which return from the function, so failures
        // are recorded with EXPECT and the remaining steps still run.
        EXPECT_TRUE(instance.cache(error, warnings, true)) << error.text;
        EXPECT_TRUE(cloth.load("plant.jug", error)) << error.text;
        EXPECT_TRUE(cloth.setup(&instance, error)) << error.text;
    }
    // Lets go of the cached model before the instance itself is destroyed.
    ~SHandCloth() { instance.setModelPtr(nullptr); }
};

TEST_F(CinematicModelTest, FidelityTwoStepsTwiceAtHalfTheFrameAndAJumpFeedsNoMovement)
{
    deliverDefinition({ "green" }, 2);
    // A frame of 1/15 second, so at fidelity 2 the model should take two steps of 1/30.
    const float dt = 1.0f / 15.0f;
    // The limit applies to the length of the movement and not to its components: (0.6, 0, 0.3) is
    // about 0.67 long and is fed, while (0.9, 0.5, 0) is about 1.03 long and is dropped although
    // both parts are below 1.
    struct SCase {
        CVector move;       // from the set-up position before the step
        int halfSteps;      // of the hand cloth: 2 at dt / 2, or 1 at dt
        CVector fed;        // the movement the hand cloth is given
    } const kCases[] = {
        { CVector(0, 0, 0), 2, CVector(0, 0, 0) },
        { CVector(0.6f, 0, 0.3f), 2, CVector(0.6f, 0, 0.3f) },
        { CVector(0.9f, 0.5f, 0), 2, CVector(0, 0, 0) },   // longer than 1: a jump
        { CVector(3, 0, 0), 2, CVector(0, 0, 0) },
    };
    for (const SCase& c : kCases) {
        CCountingModel* m = makeModel("Plant", CVector(0, 5, 0), "plant");
        ASSERT_EQ(m->clothFidelity, 2);
        ASSERT_NE(m->clothSim, nullptr);
        const CVector to = CVector(0, 5, 0) + c.move;
        // The model is moved without being told how far; processClothSim gets just the time and
        // has to work out the movement from the positions.
        m->setPos(&to, nullptr);
        SHandCloth hand, whole;
        // The leaf's tip on its way sideways, in all three alike.
        for (CClothSim* cloth : { m->clothSim, &hand.cloth, &whole.cloth })
            cloth->bones[1].velocity = CVector(2, 0, 1);
        // The movement is passed by pointer and both half steps share one variable, so the second
        // step sees whatever the first left in it. The whole step has its own copy to stay
        // independent.
        CVector fed = c.fed, fedWhole = c.fed;
        for (int i = 0; i < c.halfSteps; i++)
            hand.cloth.process(dt * 0.5f, &hand.instance, &fed, &to, &m->getDirMat(), 1);
        whole.cloth.process(dt, &whole.instance, &fedWhole, &to, &m->getDirMat(), 1);
        // Called after the hand cloths have been stepped with the same position and direction
        // matrix, so the time step and the movement fed are what the comparison tests.
        m->processClothSim(dt);
        for (int b = 0; b < 2; b++) {
            const CVector got = m->clothSim->bones[b].position, want = hand.cloth.bones[b].position;
            EXPECT_FLOAT_EQ(got.x, want.x) << b;
            EXPECT_FLOAT_EQ(got.y, want.y) << b;
            EXPECT_FLOAT_EQ(got.z, want.z) << b;
        }
        // One whole step ends elsewhere: the yardstick tells the two apart.
        EXPECT_NE(m->clothSim->bones[1].position.x, whole.cloth.bones[1].position.x);
        // The next case needs a new model at the set-up position with its cloth at rest, or this
        // case's movement would carry over.
        game->unloadLevel();
    }
}

TEST_F(CinematicModelTest, SignalOneRaisesTheEventAndOthersDoNot)
{
    struct SCase {
        const char* animation;
        int raised;
    } const kCases[] = { { "signal", 1 }, { "quiet", 0 }, { "odd", 0 }, { "sway", 0 } };
    for (const SCase& c : kCases) {
        CCountingModel* m = makeModel("Plant");
        m->setAnimationByName(c.animation);
        // Six frames of 1/30 second carry the animation past its signal, and the count of 1 also
        // shows that the event is not raised again on later frames.
        for (int frame = 0; frame < 6; frame++)
            m->process(1.0f / 30.0f);
        EXPECT_EQ(m->raised, c.raised) << c.animation;
    }
    CCountingModel* m = makeModel("Unknown");
    m->setAnimationByName("nonesuch");
    EXPECT_EQ(m->modelInstance.getCurrentAnimation(0), 0) << "an unknown name starts nothing";
    // A null event must be ignored and raise nothing.
    m->animationEventHandler(nullptr);
    EXPECT_EQ(m->raised, 0);
}

// Which of the three models are paired, as "master>slave" pairs.
std::string pairs(CCinematicSkeletonModel* const* models, int count)
{
    // Pairs are listed in the order of the array, each followed by a space, so a single pair reads
    // "A>B ". The link back from the slave is checked on the way, since both ends must agree.
    std::string s;
    for (int i = 0; i < count; i++)
        if (models[i]->syncSlave) {
            s += std::string(models[i]->getName()) + ">" + models[i]->syncSlave->getName() + " ";
            EXPECT_EQ(models[i]->syncSlave->syncMaster, models[i]);
        }
    return s;
}

TEST_F(CinematicModelTest, StopSyncOnEitherSideEndsThePairAndRestoresTheSlave)
{
    struct SCase {
        bool fromSlave;
    } const kCases[] = { { false }, { true } };
    for (const SCase& c : kCases) {
        CCountingModel* master = makeModel("Master", CVector(0, 0, 0));
        CCountingModel* slave = makeModel("Slave", CVector(5, 0, 5));
        // Two different priorities, neither of them the default saved value of 100: the slave must
        // go to 40 + 1 = 41 and come back to its own 70.
        master->processPriority = 40;
        slave->processPriority = 70;
        // With the master unturned, a tag offset applied in world axes would pass as well; the
        // heading of 1 radian forces it through the master's orientation.
        const CEulerAngles turned(0, 1.0f, 0);
        master->setPosEulerAngles(nullptr, &turned);
        ASSERT_TRUE(master->syncWith(slave, "sway"));
        EXPECT_EQ(slave->processPriority, 41);
        EXPECT_EQ(slave->modelInstance.getCurrentAnimation(0), 1);
        // The master steps first, so the slave copies the frame of the same tick; in the other
        // order it would lag one step behind.
        for (int i = 0; i < 4; i++) {
            master->process(1.0f / 30.0f);
            slave->process(1.0f / 30.0f);
        }
        EXPECT_FLOAT_EQ(slave->modelInstance.getCurrentFrame(0), master->modelInstance.getCurrentFrame(0));
        // The slave stands at the master's tag, 2 along the master's x.
        const CVector tag = master->getDirMat().xformB2I(CVector(2, 0, 0));
        EXPECT_NEAR(slave->getPos().x, tag.x, 1e-4f);
        EXPECT_NEAR(slave->getPos().z, tag.z, 1e-4f);
        (c.fromSlave ? slave : master)->stopSync();
        // Both ends must be cleared whichever side ended the pair, or one model would keep a
        // pointer to a partner that no longer knows it.
        EXPECT_EQ(master->syncSlave, nullptr);
        EXPECT_EQ(slave->syncMaster, nullptr);
        EXPECT_EQ(slave->processPriority, 70) << (c.fromSlave ? "from the slave" : "from the master");
        // Being a master does not change a model's own priority, so there is nothing to restore on
        // this side.
        EXPECT_EQ(master->processPriority, 40);
        EXPECT_FLOAT_EQ(slave->getOrient().pitch, 0.0f);
        EXPECT_FLOAT_EQ(slave->getOrient().bank, 0.0f);
        game->unloadLevel();
    }
}

TEST_F(CinematicModelTest, PairingAnewEndsOldPairsAndAFreedModelLeavesNoPartnerPointingAtIt)
{
    CCountingModel* a = makeModel("A");
    CCountingModel* b = makeModel("B");
    CCountingModel* c = makeModel("C");
    CCinematicSkeletonModel* const all[] = { a, b, c };
    // Equal priorities make the states easy to tell apart: 51 means bound as a slave, 50 means
    // free or master.
    for (CCountingModel* m : { a, b, c })
        m->processPriority = 50;
    // The cases build on one another, each starting from the pairs the previous one left. The last
    // three are refused, and a refusal must leave B>A untouched.
    struct SCase {
        CCinematicSkeletonModel* master;
        CCinematicSkeletonModel* slave;
        const char* animation;
        bool ok;
        const char* pairs;
    } const kCases[] = {
        { a, b, "sway", true, "A>B " },
        { a, c, "sway", true, "A>C " },          // B is let go first
        { b, a, "sway", true, "B>A " },          // A's pair with C ends
        { c, a, "nonesuch", false, "B>A " },     // a failed sync keeps the pair
        { c, c, "sway", false, "B>A " },
        { c, nullptr, "sway", false, "B>A " },
    };
    for (const SCase& k : kCases) {
        EXPECT_EQ(k.master->syncWith(k.slave, k.animation), k.ok) << k.pairs;
        EXPECT_EQ(pairs(all, 3), k.pairs);
    }
    // B and C have each been a slave and were let go, so they are back at 50. A is still bound to
    // B and stands at 51.
    EXPECT_EQ(b->processPriority, 50);
    EXPECT_EQ(c->processPriority, 50);
    EXPECT_EQ(a->processPriority, 51);

    // Freed while a master or a slave: its partner is let go.
    delete a;
    // A was the slave of B when it was freed, so here the master's link has to be cleared.
    EXPECT_EQ(b->syncSlave, nullptr);
    ASSERT_TRUE(c->syncWith(b, "sway"));
    // Now the freed model is the master. Its slave B, raised by the pairing, must get its 50 back
    // without any call to stopSync.
    delete c;
    EXPECT_EQ(b->syncMaster, nullptr);
    EXPECT_EQ(b->processPriority, 50);
}

TEST(CinematicModelClass, RegistersItsPropertiesAndItsThreeScriptFunctions)
{
    // Initialised first because initClass registers the script functions that are called at the
    // end of this test.
    DromelVirtualMachine::init();
    CEntityClassTypeRegistry registry(8);
    registry.registerEntityClassType(&CActorBase::classType);
    registry.registerEntityClassType(&CActor::classType);
    // CActor has to take over its parent's properties before they are counted below and before the
    // model's own type is built on it.
    CActor::classType.inheritParentProperties();
    CCinematicSkeletonModel::initClass(&registry);
    const CEntityClassType& type = CCinematicSkeletonModel::classType;
    EXPECT_EQ(type.getParent(), &CActor::classType);
    EXPECT_EQ(type.currentFileVersion, 2);
    EXPECT_NE(type.getCreateFunction(), nullptr);
    // The model's five properties follow the inherited ones, so their indexes are counted from
    // here.
    const int inherited = CActor::classType.getPropertyCount();
    const char* const keys[] = { "charInfoFilename", "modelInstance", "useCollision", "eventToRaiseAtSignal",
                                 "castShadows" };
    ASSERT_EQ(type.getPropertyCount(), inherited + 5);
    for (int i = 0; i < 5; i++)
        EXPECT_STREQ(type.getPropertyByIndex(inherited + i)->name, keys[i]);
    CCinematicSkeletonModel fresh;
    EXPECT_STREQ(fresh.modelInstance.getModelName(), "props\\pot_plant_vase.dfm");
    EXPECT_STREQ(fresh.variantName.text, "Random");
    EXPECT_EQ(fresh.savedProcessPriority, 100);

    const struct {
        const char* declaration;
        int words;
        const char* error;
    } kNullCalls[] = {
        { "void setAnimation(string animationName)", 2,
          "CCinematicSkeletonModel::setAnimation - called on NULL object" },
        { "bool syncWith(@CCinematicSkeletonModel withWhom, string animationName)", 4,
          "CCinematicSkeletonModel::syncWith - called on NULL object" },
        { "void stopSync()", 1, "CCinematicSkeletonModel::stopSync - called on NULL object" },
    };
    for (const auto& c : kNullCalls) {
        // A zeroed block gives the function a null object, so it must stop with its error message
        // before using the object or the other arguments.
        u32 block[4] = {};
        std::string error;
        EXPECT_FALSE(callScriptNative("CCinematicSkeletonModel", c.declaration, block, &error));
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
