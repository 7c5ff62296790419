// The per-object light choice: insertion by strength, which lights an
// object takes in each room and mode, the ambient colour, and what is loaded
// into the renderer's eight lights; and the fixed two-light rig.
#include <memory>
#include <string>
#include <vector>

#include "console/host.h"
#include "core/math/mathutil.h"
#include "core/memory/scratch.h"
#include "render/scene/display_list.h"
#include "render/scene/dynamic_light_queue.h"
#include "render/scene_fixture.h"
#include "support/scene_level.h"
#include "support/set_builder.h"
#include "support/texture_fixture.h"
#include "world/light_context.h"
#include "world/portal_set.h"

namespace {

TEST(LightInsert, ByStrength)
{
    // Only the addresses of these lights matter here, since insert is given the strength by its
    // caller. Ten suffice: eight fill the context, and two are left to compete for a place.
    CBasicLightInfo pool[10];
    SGen2SimpleLightContext c;
    c.count = 0;
    // The slot returned is i each time because a light of equal strength goes behind those already
    // held, so pool[i] ends in slot i and the checks below can name lights by slot.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(i, c.insert(&pool[i], 200, false));
    EXPECT_EQ(8, c.count);
    // Equal strength waits behind the others: no room.
    EXPECT_EQ(-1, c.insert(&pool[8], 200, false));
    // A refused light leaves the list as it was, so the last slot still holds the eighth light
    // inserted.
    EXPECT_EQ(&pool[7], c.lights[7]);
    // Stronger goes first; the eighth falls off.
    EXPECT_EQ(0, c.insert(&pool[8], 201, false));
    EXPECT_EQ(8, c.count);
    EXPECT_EQ(&pool[8], c.lights[0]);
    EXPECT_EQ(201, c.strength[0]);
    // Everything moved down one place, so pool[6] took the last slot and pool[7], which held it,
    // is gone. The count stays at 8.
    EXPECT_EQ(&pool[6], c.lights[7]);
    // first always takes the front, whatever its strength.
    EXPECT_EQ(0, c.insert(&pool[9], 3, true));
    EXPECT_EQ(&pool[9], c.lights[0]);
    EXPECT_EQ(&pool[8], c.lights[1]);

    // One row of the ordering table. The strengths are listed strongest first and -1 ends them;
    // slot is the index insert must return for the added light.
    struct Case {
        int strengths[4];
        int added;
        int slot;
    };
    // Among 250, 100 and 50, a new 120 passes two lights and lands in slot 1, an equal 50 stays
    // behind the old one in slot 3, and 255 leads. The last row shows that a strength of 0 is
    // still accepted when there is room.
    const Case cases[] = {
        {{250, 100, 50, -1}, 120, 1},
        {{250, 100, 50, -1}, 50, 3},
        {{250, 100, 50, -1}, 255, 0},
        {{-1, -1, -1, -1}, 0, 0},
    };
    for (const Case& k : cases) {
        c.count = 0;
        for (int i = 0; i < 4 && k.strengths[i] >= 0; i++)
            c.insert(&pool[i], (unsigned char)k.strengths[i], false);
        EXPECT_EQ(k.slot, c.insert(&pool[9], (unsigned char)k.added, false)) << k.added;
        // This order holds because every insertion in the table passes false. A light forced to
        // the front, like the one of strength 3 above, would break it.
        for (int i = 1; i < c.count; i++)
            EXPECT_GE(c.strength[i - 1], c.strength[i]);
    }
}

// The corridor's near room holds three static lights; the queue holds four
// dynamic ones. Strength at the object's point (0, 0, 5) ranks them.
class LightChoice : public SceneTest {
protected:
    // The steps depend on each other: the static lights go into the builder before loadLevel loads
    // its set, and the dynamic lights follow once the queue has been emptied. From (0, 0, 5) the
    // actor lights are 1, 3, 5 and 7 away, which gives the order the tests expect.
    void SetUp() override
    {
        SceneTest::SetUp();
        initScratchMemory();
        ASSERT_NO_FATAL_FAILURE(corridorSet(builder));
        list.reset(new CDisplayList);
        addStatic("actors", CVector(0, 0, 6), true, false, false);   // strength ~0.9
        addStatic("set", CVector(0, 0, 4), false, true, false);
        addStatic("caster", CVector(0, 0, 2), true, true, true);     // ~0.7
        ASSERT_NO_FATAL_FAILURE(loadLevel());
        // The queue is global, so lights left in it would shift the indices. names() relies on the
        // glow being entry 0 and the casting glow being entry 2.
        gDynamicLightQueue->count = 0;
        addGlowNextFrame(&kGlowAt, 10.0f, 0x00FFFFFF, 2, 0, 0);       // actors only, ~0.5
        addGlowNextFrame(&kGlowAt, 10.0f, 0x00FFFFFF, 1, 0, 0);       // the set only
        addGlowNextFrame(&kCastingGlowAt, 10.0f, 0x00FFFFFF, 2, 1, 0);
        const CEulerAngles ahead(0, 0, 0);
        // The spot is the queue's fourth light and no expected list contains it. If it were
        // chosen, names() would report it by its own name and the comparison would fail.
        addSpotNextFrame(&kGlowAt, &ahead, 18.0f, 20.0f, 0x00FFFFFF, nullptr, 0, false);
    }
    // Undoes SetUp in reverse: the global queue, the level, the scratch memory, then the base
    // fixture.
    void TearDown() override
    {
        gDynamicLightQueue->count = 0;
        level.unload();
        killScratchMemory();
        SceneTest::TearDown();
    }
    // Adds a light to the builder and ties it to the near room by index. It has no effect on a set
    // already loaded, so a test that adds more to the builder must call loadLevel again, as
    // ProbeAmbient does.
    void addStatic(const char* name, const CVector& at, bool actors, bool set, bool casts)
    {
        CBasicLightInfo l;
        l.setDefaults();
        strcpy(l.name, name);
        l.position = at;
        l.size = CVector(20, 20, 20);
        l.lightActorFlag = actors;
        l.lightSetFlag = set;
        l.castActorShadows = casts;
        // Runs once the position, size and flags are in place, and before the builder is given the
        // light.
        l.precomputeStuff();
        const int index = builder.addLight(l);
        ASSERT_GE(index, 0);
        builder.room(kRoomNear).lights.push_back(index);
    }
    // The builder's set loaded, with the level's ambient and moon.
    void loadLevel()
    {
        ASSERT_NO_FATAL_FAILURE(loadTestSet(builder));
        // The three channels differ, so a swapped channel shows up in the checks. The moon's
        // ambient of 0.5 differs from all of them, which tells outdoor ambient from indoor by the
        // red value alone.
        level.setAmbientLight(0.1f, 0.2f, 0.3f, 0.0f);
        level.setMoonAmbient(0.5f, 0.5f, 0.5f);
        level.moonLightsActors = 1;
    }
    // The chosen lights by name ("moon", a static light's, or "glow" and
    // "caster glow" for the queue's).
    std::vector<std::string> names(const SGen2SimpleLightContext& c)
    {
        std::vector<std::string> out;
        for (int i = 0; i < c.count; i++) {
            // Lights are recognised by address, not by content: the moon is a member of the
            // display list and the glows are entries of the global queue. Whatever remains is
            // named by the light itself, as addStatic filled it in.
            const CBasicLightInfo* l = c.lights[i];
            if (l == &list->moonLight)
                out.push_back("moon");
            else if (l == &gDynamicLightQueue->lights[0])
                out.push_back("glow");
            else if (l == &gDynamicLightQueue->lights[2])
                out.push_back("caster glow");
            else
                out.push_back(l->name);
        }
        return out;
    }

    static constexpr CVector kGlowAt{0, 0, 0};
    static constexpr CVector kCastingGlowAt{0, 0, 12};
    // Bound when the fixture is constructed, which is before SetUp runs, so the global must
    // already point at a portal set by then.
    CPortalSet& level = *gPortalSet;
    CSetBuilder builder;
    std::unique_ptr<CDisplayList> list;
};

typedef std::vector<std::string> Names;

TEST_F(LightChoice, WhatEachObjectTakes)
{
    const CVector point(0, 0, 5);
    // One object and its circumstances. A negative count is one of the context's special values
    // rather than a number of lights, and the chosen names are then not compared.
    struct Case {
        const char* what;
        int lightingMode;
        bool outdoor, moonVisible, levelGeometry, shadowNode;
        int count;
        Names chosen;
    };
    // The static "set" light never reaches an actor and "actors" never reaches level geometry.
    // Level geometry takes none of the queue's lights here, not even the glow meant for the set,
    // and a shadow node takes just the lights that cast actor shadows.
    const Case cases[] = {
        {"an actor", 0, false, false, false, false, 4, Names{"actors", "caster", "glow", "caster glow"}},
        {"level geometry", 0, false, false, true, false, 2, Names{"set", "caster"}},
        {"a shadow node", 0, false, false, false, true, 2, Names{"caster", "caster glow"}},
        {"outdoors under the moon", 0, true, true, false, false, 5,
         Names{"moon", "actors", "caster", "glow", "caster glow"}},
        {"the moon not lighting this frame", 0, true, false, false, false, 4,
         Names{"actors", "caster", "glow", "caster glow"}},
        {"basic lighting", 1, false, false, false, false, SGen2SimpleLightContext::kLeaveLighting, Names{}},
        // Mode 2 comes with fixed lighting, which leaves the state alone.
        {"unlit", 2, false, false, false, false, SGen2SimpleLightContext::kLeaveLighting, Names{}},
    };
    for (const Case& c : cases) {
        list->reset();
        list->renderOptions.setLightingMode(c.lightingMode);
        list->moonVisible = c.moonVisible;
        level.setMoonColor(255, 255, 255);
        // Called after the moon's colour and visibility are set for this case, so that the list's
        // moon light reflects them when the context is set up.
        level.getMoon(*list);
        level.getRoom(kRoomNear)->outdoor = c.outdoor;
        SGen2SimpleLightContext lc;
        lc.setup(point, 1.0f, kRoomNear, *list, c.levelGeometry, c.shadowNode);
        EXPECT_EQ(c.count, lc.count) << c.what;
        if (lc.count > 0) {
            EXPECT_EQ(c.chosen, names(lc)) << c.what;
        }
        for (int i = 1; i < lc.count; i++)
            EXPECT_GE(lc.strength[i - 1], lc.strength[i]) << c.what;
        // Ambient follows the room, not the moon's visibility: outdoors it is the moon's 0.5 even
        // in the row where the moon does not light the frame, and indoors the level's 0.1. Rows
        // with special counts and shadow nodes are left out.
        if (c.count >= 0 && !c.shadowNode) {
            EXPECT_FLOAT_EQ(c.outdoor ? 0.5f : 0.1f, lc.ambient[0]) << c.what;
        }
    }
    level.getRoom(kRoomNear)->outdoor = 0;
    // Unlit without fixed lighting switches lighting off.
    list->renderOptions.lightingMode = eLightingModeUnlit;
    // The two fields are written directly because setLightingMode would switch fixed lighting on
    // along with this mode, and the context would then leave the state alone instead of turning
    // lighting off.
    list->renderOptions.fixedLighting = false;
    SGen2SimpleLightContext lc;
    lc.setup(point, 1.0f, kRoomNear, *list, false, false);
    EXPECT_EQ(SGen2SimpleLightContext::kLightingOff, lc.count);
}

TEST_F(LightChoice, StrengthsAreTheFalloffTimes255)
{
    list->reset();
    SGen2SimpleLightContext lc;
    const CVector point(0, 0, 5);
    lc.setup(point, 1.0f, kRoomNear, *list, false, false);
    ASSERT_EQ(4, lc.count);
    // The cast drops the fraction instead of rounding, so a falloff of 0.5 gives 127.5 and is
    // stored as 127. The expected value must be computed the same way to match.
    for (int i = 0; i < lc.count; i++)
        EXPECT_EQ((int)(255.0f * lc.lights[i]->getStrengthBasedOnLinearFalloff(point)), lc.strength[i]) << i;
}

TEST_F(LightChoice, ProbeAmbient)
{
    // The probes' ambient cubes: one colour all round, and black.
    u32 grey[96], black[96];
    // Every texel has the same colour, so the ambient read from a cube does not depend on the
    // direction it is sampled in.
    for (int i = 0; i < 96; i++) {
        grey[i] = 0xFF336699;
        black[i] = 0xFF000000;
    }
    cacheCubeTexture("cube_grey", grey);
    cacheCubeTexture("cube_black", black);
    CLightingProbe probe;
    probe.cubeTexture.texture.setName("cube_grey");
    probe.envTexture.texture.setName("env");
    // The probes stand at z 0 and z 10, and the object at z 5 is midway between them, so neither
    // is nearer.
    probe.position = CVector(0, 0, 0);
    ASSERT_TRUE(builder.addProbeToRoom(kRoomNear, builder.addProbe(probe)));
    probe.position = CVector(0, 0, 10);
    probe.cubeTexture.texture.setName("cube_black");
    probe.envTexture.texture.setName("env_black");   // a picture streams with one probe
    ASSERT_TRUE(builder.addProbeToRoom(kRoomNear, builder.addProbe(probe)));
    // SetUp has already loaded the set without probes. This second load brings in the two just
    // added to the builder, and sets the ambient again.
    ASSERT_NO_FATAL_FAILURE(loadLevel());
    list->reset();
    list->renderOptions.setLightingMode(eLightingModeProbes);
    SGen2SimpleLightContext lc;
    lc.setup(CVector(0, 0, 5), 1.0f, kRoomNear, *list, false, false);
    // (room ambient + the two probes) / 2.
    EXPECT_FLOAT_EQ((0.1f + 0x33 / 255.0f) / 2.0f, lc.ambient[0]);
    // Blue is 0x99, or 153 / 255 = 0.6, and the black probe adds nothing, so the result is (0.3 +
    // 0.6) / 2 = 0.45. Red works out the same way as (0.1 + 0.2) / 2 = 0.15.
    EXPECT_FLOAT_EQ((0.3f + 0x99 / 255.0f) / 2.0f, lc.ambient[2]);
    // The same point and mode, but as level geometry: the probes are ignored and the room's
    // ambient comes back unmixed.
    lc.setup(CVector(0, 0, 5), 1.0f, kRoomNear, *list, true, false);
    EXPECT_FLOAT_EQ(0.1f, lc.ambient[0]);
    killTexture();
}

TEST_F(LightChoice, NodesOutsideEveryRoomGetTheLevelsAmbientAlone)
{
    list->reset();
    // The box's centre is (0.5, 0.5, 99.5), far from the near room and from both glows, so no room
    // can supply lights to the node.
    CDisplayListNode* n =
        list->addNodeNoTrivialReject(CBoundingBox3D(CVector(0, 0, 99), CVector(1, 1, 100)), nullptr, 1, 0, nullptr);
    SDisplayListCallbackInfo info;
    info.reset();
    info.node = n;
    info.displayList = list.get();
    SGen2SimpleLightContext lc;
    // No room's static light, and the level's ambient.
    lc.setupForNode(info);
    // An empty list passes as well. What matters is that no static light and no moon appears.
    for (const std::string& name : names(lc))
        EXPECT_TRUE(name == "glow" || name == "caster glow") << name;
    EXPECT_FLOAT_EQ(gPortalSet->currentAmbient.red, lc.ambient[0]);
    EXPECT_FLOAT_EQ(gPortalSet->currentAmbient.blue, lc.ambient[2]);
    // Moving the centre is the only change, yet the room's static caster now turns up, so the room
    // is looked up from the node's centre.
    n->centre = CVector(0, 0, 5);
    lc.setupForShadowNode(info);
    EXPECT_EQ((Names{"caster", "caster glow"}), names(lc));
}

TEST_F(LightChoice, LoadingTheLights)
{
    CBasicLightInfo bright;
    bright.setDefaults();
    // Red is 0xFF and green 0x80, so with intensity 3 they come to 3.0 and 128 / 255 * 3 = 1.5059.
    // The checks below show red held at 2.0 while green passes through unchanged.
    bright.colour = 0x00FF8000;
    bright.intensity = 3.0f;
    bright.position = CVector(1, 10, 3);
    CBasicLightInfo sun;
    sun.setDefaults();
    sun.lightType = eLightDirectional;
    sun.orientation = CEulerAngles(1.5707964f, 0, 0);   // straight down
    // A directional light's direction comes from its orientation, so the matrix is computed after
    // the angles are set.
    sun.computeWorldToLightMatrix(nullptr);
    CBasicLightInfo here;
    here.setDefaults();
    // This light sits exactly at the point lit below, so the vector between them has no length to
    // normalise. The expected direction for that case is straight down.
    here.position = CVector(1, 2, 3);

    SGen2SimpleLightContext lc;
    lc.count = 0;
    lc.insert(&bright, 255, false);
    lc.insert(&sun, 128, false);
    lc.insert(&here, 0, false);
    lc.ambient[0] = 0.25f;
    lc.ambient[1] = 0.5f;
    lc.ambient[2] = 0.75f;
    // Lighting starts switched off so that the later check on useLighting proves setRenderState
    // turned it on.
    CMini3D::setLightEnable(0);
    lc.setRenderState(CVector(1, 2, 3), false);
    float r, g, b;
    CMini3D::getLightColor(&r, &g, &b, 0);
    EXPECT_FLOAT_EQ(2.0f, r);
    EXPECT_NEAR(1.5059f, g, 1e-4f);
    EXPECT_FLOAT_EQ(0.0f, b);
    EXPECT_NEAR(-1.0f, CMini3D::iLightDir[0].y, 1e-5f);   // from the light down to the point
    EXPECT_NEAR(-1.0f, CMini3D::iLightDir[1].y, 1e-5f);   // the sun's forward axis
    EXPECT_EQ(CVector(0, -1, 0), CMini3D::iLightDir[2]);  // the point at the light
    CMini3D::getLightColor(&r, &g, &b, 1);
    // The strength scales the colour: 128 out of 255 leaves about half of the default light's red.
    EXPECT_NEAR(128.0f / 255.0f, r, 1e-5f);
    for (int i = 3; i < 8; i++)
        EXPECT_FALSE(CMini3D::isLightActive(i)) << i;
    CMini3D::getAmbientLight(&r, &g, &b);
    EXPECT_FLOAT_EQ(0.5f, g);
    EXPECT_EQ(1, CMini3D::useLighting);

    // Eight lights and a key light: seven of them, then the key in the last.
    lc.count = 0;
    CBasicLightInfo many[8];
    for (int i = 0; i < 8; i++) {
        many[i].setDefaults();
        many[i].position = CVector((float)i, 5, 0);
        // Strengths fall from 200 to 193 in insertion order, so many[i] sits in slot i and its
        // strength identifies it after loading.
        lc.insert(&many[i], (unsigned char)(200 - i), false);
    }
    lc.setRenderState(CVector(0, 0, 0), true);
    // The key light's direction is fixed relative to the view, so the expected vector is turned by
    // the current view orientation before it is compared.
    CMatrix view;
    CMini3D::getViewOrientation(&view);
    CVector key = view.xformB2I(orient2Delta(CEulerAngles(0.4712389f, 1.9634955f, 0.0f)));
    key.normalize();
    EXPECT_NEAR(key.x, CMini3D::iLightDir[7].x, 1e-5f);
    EXPECT_NEAR(key.y, CMini3D::iLightDir[7].y, 1e-5f);
    CMini3D::getLightColor(&r, &g, &b, 7);
    EXPECT_FLOAT_EQ(200.0f / 255.0f, b);
    CMini3D::getLightColor(&r, &g, &b, 6);
    // Slot 6 still holds many[6], of strength 200 - 6 = 194. The light given up for the key is
    // many[7], the weakest.
    EXPECT_NEAR(194.0f / 255.0f, r, 1e-5f);

    lc.count = SGen2SimpleLightContext::kLightingOff;
    lc.setRenderState(CVector(0, 0, 0), false);
    EXPECT_EQ(0, CMini3D::useLighting);
    lc.count = SGen2SimpleLightContext::kLeaveLighting;
    // Lighting was off after the previous call. Switching it on by hand first shows that the leave
    // value really touches nothing.
    CMini3D::setLightEnable(1);
    lc.setRenderState(CVector(0, 0, 0), false);
    EXPECT_EQ(1, CMini3D::useLighting);
}

TEST_F(LightChoice, TheBasicRig)
{
    struct Case {
        int mode;
        int lighting;
        bool rig;
    };
    // Mode 2 separates two things: the rig is loaded although lighting ends up off. Modes 0 and 5
    // switch lighting on but keep whatever lights were set before.
    const Case cases[] = {{1, 1, true}, {2, 0, true}, {0, 1, false}, {5, 1, false}};
    for (const Case& c : cases) {
        CMini3D::setLightColor(0.9f, 0.9f, 0.9f, 0);
        // Setting a vector also activates light 3. Together with the 0.9 colour in light 0 this is
        // a marker: the rig must overwrite the one and switch off the other, and the other modes
        // must leave both.
        CMini3D::setLightVector(CVector(0, 0, 1), 3);
        SRenderContext context;
        context.reset();
        context.options.setLightingMode(c.mode);
        context.applyBasicLightingState();
        EXPECT_EQ(c.lighting, CMini3D::useLighting) << c.mode;
        float r, g, b;
        CMini3D::getLightColor(&r, &g, &b, 0);
        EXPECT_FLOAT_EQ(c.rig ? 0.48f : 0.9f, r) << c.mode;
        EXPECT_EQ(!c.rig, CMini3D::isLightActive(3)) << c.mode;
        if (c.rig) {
            // The vector's length is sqrt(0.25 + 1 + 1) = 1.5, so the expected y is -1 / 1.5,
            // about -0.667.
            CVector expected(0.5f, -1, 1);
            expected.normalize();
            EXPECT_NEAR(expected.y, CMini3D::iLightDir[0].y, 1e-5f);
            CMini3D::getAmbientLight(&r, &g, &b);
            EXPECT_FLOAT_EQ(0.4f, b);
        }
    }
}

}   // namespace
