// The physics world's services to the characters and actor kinds: pounds to
// mass, the impulse scales, the base of the physics object property records
// and the soft body's description through the simulation file cache.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "animation/bonesim.h"
#include "core/io/woxstream_memory.h"
#include "core/text/woxstring.h"
#include "physics/world/physics.h"
#include "physics/world/physics_object_props.h"
#include "physics/world/soft_body.h"
#include "support/disc_support.h"
#include "support/skeletal_sim_support.h"

namespace {

TEST(PhysicsServices, PoundsBecomeMassWithinTheirLimits)
{
    struct SCase {
        float lbs, mass;
    };
    // Within the limits the mass is the pounds divided by 1000, so 200 gives 0.2. Zero and
    // negative weights end at the floor of 0.0005, and 50000, which would give 50, is held at 10.
    const SCase cases[] = { { 0.0f, 0.0005f }, { -5.0f, 0.0005f }, { 200.0f, 0.2f }, { 50000.0f, 10.0f } };
    for (const SCase& c : cases)
        EXPECT_FLOAT_EQ(CPhysics::convertLbsToMass(c.lbs), c.mass) << c.lbs;
    EXPECT_FLOAT_EQ(CPhysics::convertMassToLbs(10.0f), 10000.0f);
    EXPECT_FLOAT_EQ(gPhysics->getImpulseScalar2(), gPhysics->getImpulseScalar() * 0.5f);
}

// Builds a string as the record stores it: the text, its terminating null, then nulls up to a
// multiple of four. "crash" takes 6 bytes and fills 8, and an empty string still takes 4.
std::string padded(const char* s)
{
    std::string out(s);
    out.push_back('\0');
    while (out.size() % 4)
        out.push_back('\0');
    return out;
}

std::string word(const void* p)
{
    return std::string((const char*)p, 4);
}

TEST(PhysicsServices, PropertyRecordsReadTheirBaseFieldsInOrder)
{
    CPhysicsObjectPropertiesBase props;
    props.setDefaults();
    EXPECT_EQ(props.flags, 10);
    EXPECT_FLOAT_EQ(props.damageThreshold, 1e30f);
    EXPECT_FLOAT_EQ(props.gravityScale, 1.0f);
    const float first = 1.5f, gib = 0.25f, threshold = 40.0f, scale = 2.0f, gravity = 0.5f, damping = 0.75f;
    const int flags = 36;
    // The fields carry no tags, so the order here has to be the order in which loadBinary reads
    // them. One string of the wrong padded length would shift every field after it. The record
    // comes to 76 bytes.
    const std::string bytes = word(&first) + word(&gib) + padded("crash") + padded("dust_puff") + padded("") +
                              padded("roll") + padded("thud") + padded("sparks") + word(&threshold) + word(&scale) +
                              word(&gravity) + word(&flags) + word(&damping);
    CInStreamMemory in(bytes.data(), (int)bytes.size());
    ASSERT_TRUE(props.loadBinary(in));
    EXPECT_FLOAT_EQ(props.firstBaseFloat, 1.5f);
    EXPECT_FLOAT_EQ(props.gibChance, 0.25f);
    EXPECT_STREQ(props.breakSoundName.text, "crash");
    EXPECT_STREQ(props.breakEffectName.text, "dust_puff");
    EXPECT_STREQ(props.slideSoundName.text, "");
    EXPECT_STREQ(props.secondEffectName.text, "sparks");
    EXPECT_FLOAT_EQ(props.damageThreshold, 40.0f);
    EXPECT_FLOAT_EQ(props.angularDamping, 0.75f);
    EXPECT_EQ(props.flags, 36);
    EXPECT_EQ(in.bytesLeft(), 0);
    // Two bytes short, the record ends inside its last word, the angular damping, so the load has
    // to report failure although every earlier field is complete.
    CInStreamMemory cut(bytes.data(), (int)bytes.size() - 2);
    EXPECT_FALSE(props.loadBinary(cut));
}

TEST(PhysicsServices, TheSoftBodyFindsItsDescriptionThroughTheSimulationFileCache)
{
    CScopedDiscRoot disc;
    // The cache outlives a single test, so it is emptied before and after; otherwise a description
    // left in it could answer a later test's load.
    CSkeletalSimFileCache::reset();
    const std::string text = "version\n2\nbones\n1\nlist\nroot\n0,0,1,0,0,0,0,0,0,0,0,0.5,0.5,1\n";
    cacheSkeletalSimText("figure.sbs", text);
    CSoftBodySim sim;
    sim.reset();
    DynamicString error;
    // The text was cached as "figure.sbs", so this load also shows that the lookup ignores case.
    EXPECT_TRUE(sim.load("FIGURE.sbs", error)) << error.text;
    ASSERT_EQ(sim.getBoneCount(), 1);
    EXPECT_STREQ(sim.getBone(0)->name, "root");
    EXPECT_FALSE(sim.isSBSActive());
    EXPECT_FALSE(sim.load("nobody.sbs", error));
    EXPECT_STREQ(error.text, "Can't find file nobody.sbs");
    CSkeletalSimFileCache::reset();
}

} // namespace
