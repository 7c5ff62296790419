// The least actor kinds the menus and the avoidance need: the wind's
// setters, its direction and its flickering magnitude, and the box actor
// told apart by its class.
#include <math.h>
#include <string.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "actors/box_actor.h"
#include "actors/wind_actor.h"
#include "support/actor_support.h"

namespace {

TEST(WindActor, TheSettersKeepTheirRangesAndSteerTheWind)
{
    CWindActor wind;
    const struct {
        float heading, pitch;
        float x, y, z;   // the wind at magnitude 2, world axes
    } kCases[] = {
        { 0.0f, 0.0f, 0.0f, 0.0f, 2.0f },
        { 90.0f, 0.0f, 2.0f, 0.0f, 0.0f },
        { 0.0f, 90.0f, 0.0f, -2.0f, 0.0f },     // a positive pitch blows downward
        { 0.0f, -90.0f, 0.0f, 2.0f, 0.0f },
        { 400.0f, 0.0f, 0.0f, 0.0f, 2.0f },     // refused: the last good heading stays
        { 360.5f, 0.0f, 0.0f, 0.0f, 2.0f },
        { 360.0f, 0.0f, 0.0f, 0.0f, 2.0f },     // a whole turn is taken
        { -1.0f, 200.0f, 0.0f, 0.0f, 2.0f },
    };
    wind.setMagnitudeMax(2.0f);
    for (const auto& c : kCases) {
        wind.setHeading(0.0f);
        wind.setPitch(0.0f);
        wind.setHeading(c.heading);
        wind.setPitch(c.pitch);
        const CVector& v = wind.getWindVector();
        EXPECT_NEAR(c.x, v.x, 1e-5f) << c.heading << " " << c.pitch;
        EXPECT_NEAR(c.y, v.y, 1e-5f) << c.heading << " " << c.pitch;
        EXPECT_NEAR(c.z, v.z, 1e-5f) << c.heading << " " << c.pitch;
    }
    wind.setMagnitudeMax(-1.0f);
    wind.setMagnitudeMin(-1.0f);
    EXPECT_EQ(2.0f, wind.magMax);
    EXPECT_EQ(0.0f, wind.magMin);
}

TEST(WindActor, TheMagnitudeFlickersBetweenItsEndsAndACalmKeepsTheDirection)
{
    CWindActor wind;
    wind.setHeading(90.0f);
    wind.setMagnitudeMax(3.0f);
    wind.setMagnitudeMin(1.0f);
    for (int i = 0; i < 50; i++) {
        CVector v;
        ASSERT_TRUE(wind.getWindVel(CVector(0.0f, 0.0f, 0.0f), &v));
        EXPECT_GE(v.x, 1.0f - 1e-5f);
        EXPECT_LE(v.x, 3.0f + 1e-5f);
        EXPECT_NEAR(0.0f, v.z, 1e-5f);
    }
    // No largest magnitude is no wind, however large the smallest.
    wind.magMin = 5.0f;
    wind.magMax = 0.0f;
    for (int i = 0; i < 5; i++) {
        CVector v;
        ASSERT_TRUE(wind.getWindVel(CVector(0.0f, 0.0f, 0.0f), &v));
        EXPECT_EQ(0.0f, v.x);
        wind.process(1.0f / 30);
        EXPECT_EQ(0.0f, wind.getWindVector().x);
    }
    // A frame of no wind, then wind again: still along x.
    wind.magMin = wind.magMax = 0.0f;
    wind.process(1.0f / 30);
    EXPECT_EQ(0.0f, wind.getWindVector().x);
    wind.magMin = wind.magMax = 2.0f;
    wind.process(1.0f / 30);
    EXPECT_NEAR(2.0f, wind.getWindVector().x, 1e-5f);
}

TEST(WindActor, TheGameBaseAsksTheLevelsFirstWindActorElseTheGlobalWind)
{
    CGameBase* saved = gGameBase;
    std::vector<std::unique_ptr<CActor>> actors;   // outlive the game
    std::unique_ptr<CTestGame> game = std::make_unique<CTestGame>();
    const float savedMax = gWind->magMax, savedMin = gWind->magMin, savedHeading = gWind->heading;
    gWind->setHeading(0.0f);
    gWind->setMagnitudeMax(1.0f);
    gWind->setMagnitudeMin(1.0f);
    struct SCase {
        const char* what;
        const char* added;   // the class of the actor added to the level, or null
        float x, z;          // the wind then
    } const cases[] = {
        { "no wind actor: the global wind", nullptr, 0, 1 },
        { "another actor: still the global wind", "CLevelActor", 0, 1 },
        { "a wind actor", "CWindActor", 3, 0 },
        { "a second wind actor: the first one's", "CWindActor", 3, 0 },
    };
    for (const SCase& c : cases) {
        if (c.added && strcmp(c.added, "CWindActor") == 0) {
            CWindActor* wind = new CWindActor;
            const bool first = actors.size() < 2;
            wind->setHeading(first ? 90.0f : 180.0f);
            wind->setMagnitudeMax(3.0f);
            wind->setMagnitudeMin(3.0f);
            actors.emplace_back(wind);
            game->addActorToList(wind);
        } else if (c.added) {
            actors.push_back(std::make_unique<CLevelActor>());
            game->addActorToList(actors.back().get());
        }
        CVector v(9, 9, 9);
        ASSERT_NE(0, game->getWindVel(CVector(1, 2, 3), &v)) << c.what;
        EXPECT_NEAR(c.x, v.x, 1e-5f) << c.what;
        EXPECT_NEAR(0.0f, v.y, 1e-5f) << c.what;
        EXPECT_NEAR(c.z, v.z, 1e-5f) << c.what;
    }
    game.reset();
    gGameBase = saved;
    gWind->setHeading(savedHeading);
    gWind->setMagnitudeMin(0.0f);
    gWind->setMagnitudeMax(savedMax);
    gWind->setMagnitudeMin(savedMin);
}

TEST(BoxActor, IsToldApartByItsClass)
{
    CBoxActor box;
    CWindActor wind;
    EXPECT_EQ(&box, CEntity::cast(&box, CBoxActor::classType.getNameHash()));
    EXPECT_EQ(&box, CEntity::cast(&box, CActor::classType.getNameHash()));
    EXPECT_EQ(nullptr, CEntity::cast(&wind, CBoxActor::classType.getNameHash()));
}

} // namespace
