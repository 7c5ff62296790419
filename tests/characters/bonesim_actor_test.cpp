// The bone-simulation actor's model from a character definition: without a
// definition the property's model as it is; with one, a variant each actor
// draws for itself, applied after the base's set-up; a variant that fails
// to cache stops set-up before the base caches the model or its cloth.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "animation/bonesim.h"
#include "animation/character_info_variant.h"
#include "characters/bonesim_actor.h"
#include "core/math/mathutil.h"
#include "framework/entity_class.h"
#include "prop_model_fixture.h"

namespace {

class BoneSimActorVariantTest : public PropModelTest {
protected:
    CBoneSimActor* makeBanner(const char* file, std::string* error, bool* ok)
    {
        CBoneSimActor* actor = new CBoneSimActor;
        actor->modelInstance.setModelName("plant.dfm");
        actor->hasClothSim = 1;
        actor->hasSoftBodySim = 0;
        actor->charInfoFilename = file;
        *ok = setUp(actor, "Banner", CVector(0, 9, 0), error);
        return actor;
    }
};

TEST_F(BoneSimActorVariantTest, TheModelComesFromARandomVariantOrFromItsProperty)
{
    // The variants hide the leaf, which the model shows.
    deliverDefinition({ "red", "blue", "green" }, 1, -1, false);
    struct SCase {
        const char* file;
        bool ok;
        const char* error;
        bool variant;        // a variant taken (steps before and after the base's)
        bool cachedAndCloth; // the base's set-up ran: model cached, cloth loaded
    } const kCases[] = {
        { "", true, "", false, true },
        { "plant", true, "", true, true },
        { "nowhere", false, nullptr, false, false },
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.file);
        std::string error;
        bool ok = false;
        CBoneSimActor* actor = makeBanner(c.file, &error, &ok);
        EXPECT_EQ(ok, c.ok) << error;
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(actor->variant != nullptr, c.variant);
        EXPECT_EQ(actor->modelInstance.getModelPtr() != nullptr, c.cachedAndCloth);
        EXPECT_EQ(actor->clothSim != nullptr, c.cachedAndCloth);
        if (c.cachedAndCloth) {
            EXPECT_EQ(actor->modelInstance.getPartStatus(1), !c.variant) << "the leaf";
        }
        game->unloadLevel();
    }
}

TEST_F(BoneSimActorVariantTest, AVariantThatFailsToCacheFailsBeforeTheModelOrItsClothLoads)
{
    deliverDefinition({ "broken" }, 1, 0);
    std::string error;
    bool ok = true;
    CBoneSimActor* actor = makeBanner("plant", &error, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.empty());
    EXPECT_NE(actor->variant, nullptr);
    EXPECT_EQ(actor->modelInstance.getModelPtr(), nullptr);
    EXPECT_EQ(actor->clothSim, nullptr);
}

TEST_F(BoneSimActorVariantTest, EachActorDrawsItsOwnVariant)
{
    deliverDefinition({ "red", "blue", "green" }, 1);
    gRandomNumber = 4242;
    std::set<std::string> taken;
    for (int i = 0; i < 12; i++) {
        std::string error;
        bool ok = false;
        CBoneSimActor* actor = makeBanner("plant", &error, &ok);
        ASSERT_TRUE(ok) << error;
        taken.insert(actor->variant->getVariantName());
    }
    EXPECT_GT(taken.size(), 1u);
}

TEST(BoneSimActorClass, RegistersUnderTheBaseWithTheDefinitionFile)
{
    CEntityClassTypeRegistry registry(8);
    registry.registerEntityClassType(&CActorBase::classType);
    registry.registerEntityClassType(&CActor::classType);
    CActor::classType.inheritParentProperties();
    CBoneSimActorBase::initClass(&registry);
    CBoneSimActor::initClass(&registry);
    const CEntityClassType& type = CBoneSimActor::classType;
    EXPECT_EQ(type.getParent(), &CBoneSimActorBase::classType);
    EXPECT_EQ(type.currentFileVersion, 4);
    const int inherited = CBoneSimActorBase::classType.getPropertyCount();
    ASSERT_EQ(type.getPropertyCount(), inherited + 1);
    EXPECT_STREQ(type.getPropertyByIndex(inherited)->name, "charInfoFilename");
}

} // namespace
