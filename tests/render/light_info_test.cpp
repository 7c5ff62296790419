// Lights: derived sizes and ranges, the world-to-light matrix, clip planes
// and volumes, the per-frame visibility and box tests, the strength ranking,
// the named light textures and the copy of a light.
#include <string.h>

#include <memory>
#include <string>

#include "core/math/clip_volume.h"
#include "core/math/mathutil.h"
#include "console/host.h"
#include "render/scene/display_list.h"
#include "render/scene/light_info.h"
#include "scene_fixture.h"

namespace {

// Lights are filled in by hand, put through precomputeStuff, and compared with numbers worked out
// from their size, position and angles. makeLight sets the defaults first, then the four inputs,
// and derives last, so a field that must be known before deriving, such as nearPlane, is set in
// the test instead. Fields changed after makeLight, such as innerRange, act on the later queries
// alone. The view tests also read renderer state shared through CMini3D. The named texture test
// works on one static list and resets it before counting slots.
CBasicLightInfo* makeLight(CBasicLightInfo& l, ELightType type, const CVector& size, const CVector& position,
                           const CEulerAngles& orientation = CEulerAngles(0, 0, 0))
{
    l.setDefaults();
    l.lightType = type;
    l.size = size;
    l.position = position;
    l.orientation = orientation;
    l.precomputeStuff();
    return &l;
}

// Goes both ways: precomputeStuff turns a size into range, aspect and focal length, and deriveSize
// turns those three back into a size.
TEST(LightInfo, DerivedSizeAndRange)
{
    struct Case {
        const char* what;
        ELightType type;
        CVector size;
        float range, aspect, focalLength;
    };
    // Omni and fake spot take half the box diagonal as range: half of (2, 4, 4) is (1, 2, 2),
    // whose length is 3. A spot reaches size.z and a two-way spot half of it. Both have aspect x /
    // y and focal length 36 * range / x, so the two-way row gives 10 / 20 = 0.5 and 36 * 20 / 10 =
    // 72. The other types stay at aspect 1 and focal length 28 whatever their size.
    const Case cases[] = {
        {"omni 10", eLightOmni, CVector(10, 10, 10), 8.6602540f, 1, 28},
        {"fake spot", eLightFakeSpot, CVector(2, 4, 4), 3.0f, 1, 28},
        {"spot 32 16 32", eLightSpot, CVector(32, 16, 32), 32, 2, 36},
        {"directional", eLightDirectional, CVector(8, 8, 50), 50, 1, 28},
        {"two-way spot", eLightTwoWaySpot, CVector(10, 20, 40), 20, 0.5f, 72},
    };
    for (const Case& c : cases) {
        CBasicLightInfo l;
        makeLight(l, c.type, c.size, CVector(0, 0, 0));
        EXPECT_FLOAT_EQ(c.range, l.range) << c.what;
        EXPECT_FLOAT_EQ(c.aspect, l.aspect) << c.what;
        EXPECT_FLOAT_EQ(c.focalLength, l.focalLength) << c.what;
        EXPECT_EQ(c.size * 0.5f, l.halfSize) << c.what;
    }

    struct Inverse {
        const char* what;
        ELightType type;
        float range, focalLength, aspect;
        CVector size;
    };
    // Spots run the same sums backwards: the wide spot has x = 36 * 10 / 36 = 10 and y = 10 / 2 =
    // 5. The two-way spot doubles its range of 3 into a depth of 6, and the directional row has a
    // width of 36 / 9 = 4. An omni gets sides of twice its range, which does not undo the half
    // diagonal above: range 5 makes a cube of 10, yet a cube of 10 has range 8.66.
    const Inverse inverses[] = {
        {"omni of range 5", eLightOmni, 5, 28, 1, CVector(10, 10, 10)},
        {"spot", eLightSpot, 10, 18, 1, CVector(20, 20, 10)},
        {"wide spot", eLightSpot, 10, 36, 2, CVector(10, 5, 10)},
        {"directional", eLightDirectional, 30, 9, 1, CVector(4, 4, 30)},
        {"two-way spot", eLightTwoWaySpot, 3, 18, 1, CVector(6, 6, 6)},
    };
    for (const Inverse& c : inverses) {
        CBasicLightInfo l;
        l.setDefaults();
        l.lightType = c.type;
        l.range = c.range;
        l.focalLength = c.focalLength;
        l.aspect = c.aspect;
        // Called directly, without precomputeStuff, so the size can come from nothing but the
        // range, focal length and aspect just set.
        l.deriveSize();
        EXPECT_EQ(c.size, l.size) << c.what;
    }
}

// EXPECT_EXIT runs its statement in a child process, so the fatal exits leave this light and the
// test running. precomputeStuff stops with deriveSize's own message, which shows where a bad type
// is first noticed.
TEST(LightInfo, UnknownTypesAreFatal)
{
    CBasicLightInfo l;
    l.setDefaults();
    l.lightType = (ELightType)7;
    EXPECT_EXIT(l.precomputeStuff(), testing::ExitedWithCode(kHostExitFatal),
                "CBasicLightInfo::deriveSize - Shouldn't have type here 7");
    EXPECT_EXIT(l.deriveSize(), testing::ExitedWithCode(kHostExitFatal),
                "CBasicLightInfo::deriveSize - Shouldn't have type here 7");
    // A null matrix will do here, because the type is refused before anything is written through
    // the pointer.
    EXPECT_EXIT(l.computeWorldToLightMatrix(nullptr), testing::ExitedWithCode(kHostExitFatal),
                "CBasicLightInfo::computeWorldToLightMatrix - Don't know light of 7 type");
    EXPECT_EXIT(l.isBoxVisible(CBoundingBox3D(CVector(0, 0, 0), CVector(1, 1, 1))),
                testing::ExitedWithCode(kHostExitFatal), "CBasicLightInfo::isBoxVisible - Unknown light type 7");
    EXPECT_EXIT(l.isVisible(), testing::ExitedWithCode(kHostExitFatal),
                "CBasicLightInfo::isVisible - Don't know how to handle light of type 7");
    CVector normals[6];
    float distances[6];
    // The two clip queries are not fatal for an unknown type. The planes report a count of 0 and
    // leave the arrays unset, so a caller must go by the count.
    EXPECT_EQ(0, l.getWorldSpaceClipPlanes(normals, distances));
    CClipVolume v;
    // A starting count of 2 tells a volume left untouched from one that was cleared to 0.
    v.count = 2;
    l.getWorldSpaceClipVolume(&v);
    EXPECT_EQ(2, v.count);
}

// A world point reaches light space as (k (w - P)·X, k (w - P)·Y, (w - P)·Z)
// with k = 2 size.z / size.x for spots and 1 otherwise, and the world box
// holds the light's volume.
TEST(LightInfo, WorldToLightMatrixAndWorldBox)
{
    const CEulerAngles turned(0.3f, 1.1f, -0.4f);
    const CVector P(3, -2, 5);
    struct Case {
        ELightType type;
        CVector size;
        float k;
    };
    // The spot has k = 2 * 32 / 16 = 4 and the two-way spot 2 * 20 / 10 = 4. The first spot is
    // half as high as it is wide, which shows that y is scaled by the width too and not by the
    // height.
    const Case cases[] = {
        {eLightSpot, CVector(16, 8, 32), 4},
        {eLightOmni, CVector(6, 8, 10), 1},
        {eLightDirectional, CVector(6, 8, 10), 1},
        {eLightTwoWaySpot, CVector(10, 10, 20), 4},
        {eLightFakeSpot, CVector(6, 8, 10), 1},
    };
    for (const Case& c : cases) {
        CBasicLightInfo l;
        makeLight(l, c.type, c.size, P, turned);
        CMatrix m;
        // The expected axes come from a matrix built separately from the same angles. The axes
        // must match exactly, so the dot products below can use this matrix in place of the
        // light's own.
        m.genMatrix(turned);
        EXPECT_TRUE(l.axes == m);
        const CVector X = m.getBodyXAxisInInertialSpace(), Y = m.getBodyYAxisInInertialSpace(),
                      Z = m.getBodyZAxisInInertialSpace();
        const CVector w(-1, 4, 7);
        float out[3];
        transformVectorBy4x4Matrix(out, &w.x, l.worldToLight);
        // The product of two vectors is their dot product, so each expected value is the offset
        // from the light, here (-4, 6, 2), measured along one body axis.
        EXPECT_NEAR(c.k * ((w - P) * X), out[0], 1e-4f) << c.type;
        EXPECT_NEAR(c.k * ((w - P) * Y), out[1], 1e-4f) << c.type;
        EXPECT_NEAR((w - P) * Z, out[2], 1e-4f) << c.type;
        // The volume's points all lie in the world box.
        CClipVolume v;
        l.getWorldSpaceClipVolume(&v);
        // The sampling cube reaches 40 each way from the light. The farthest corner of any volume
        // here is the first spot's, at the root of 8 * 8 + 4 * 4 + 32 * 32, about 33.2, so no part
        // of a volume lies outside the samples. The margin of 1e-3 allows for rounding at the
        // faces.
        for (int i = 0; i < 2000; i++) {
            const CVector p = P + CVector(fRand(-40, 40), fRand(-40, 40), fRand(-40, 40));
            if (v.containsPoint(p, 0.0f)) {
                EXPECT_TRUE(p.x >= l.worldBox.min.x - 1e-3f && p.x <= l.worldBox.max.x + 1e-3f &&
                            p.y >= l.worldBox.min.y - 1e-3f && p.y <= l.worldBox.max.y + 1e-3f &&
                            p.z >= l.worldBox.min.z - 1e-3f && p.z <= l.worldBox.max.z + 1e-3f)
                    << c.type;
            }
        }
    }
}

// The clip planes and the clip volume describe the same region, and a
// point is inside exactly when the light's own box test takes it.
TEST(LightInfo, ClipPlanesAndVolumeAgree)
{
    const CEulerAngles turned(-0.2f, 0.7f, 0.5f);
    const CVector P(1, 2, -3);
    struct Case {
        ELightType type;
        CVector size;
        float nearPlane;
    };
    const Case cases[] = {
        {eLightSpot, CVector(16, 8, 32), 1},
        {eLightSpot, CVector(10, 10, 10), 2},
        {eLightOmni, CVector(6, 8, 10), 1},
        {eLightDirectional, CVector(6, 8, 10), 1},
        {eLightFakeSpot, CVector(6, 8, 10), 1},
    };
    for (const Case& c : cases) {
        CBasicLightInfo l;
        // Set up without makeLight because nearPlane has to be in place before precomputeStuff
        // runs.
        l.setDefaults();
        l.lightType = c.type;
        l.size = c.size;
        l.position = P;
        l.orientation = turned;
        l.nearPlane = c.nearPlane;
        l.precomputeStuff();
        CVector normals[6];
        float distances[6];
        // An assertion that stops the test, since the loop below reads all six entries and a lower
        // count would leave some of them unset.
        ASSERT_EQ(6, l.getWorldSpaceClipPlanes(normals, distances));
        CClipVolume v;
        l.getWorldSpaceClipVolume(&v);
        // The same region takes six planes but fewer volume entries: three for the box-shaped
        // lights and five for a spot. Code that walks a volume must use its count and not assume
        // six.
        ASSERT_EQ(c.type == eLightSpot ? 5 : 3, v.count);
        int inside = 0, disagreements = 0;
        CBoundingBox3D around = l.worldBox;
        // Widening the box by 3 makes sure that points beyond the outermost faces are sampled as
        // well as points within.
        around.expand(3.0f);
        for (int i = 0; i < 4000; i++) {
            const CVector p(fRand(around.min.x, around.max.x), fRand(around.min.y, around.max.y),
                            fRand(around.min.z, around.max.z));
            bool inPlanes = true;
            // The normals point outward: a point is inside when its distance along every normal is
            // no more than that plane's distance.
            for (int k = 0; k < 6; k++)
                inPlanes = inPlanes && normals[k] * p <= distances[k];
            const bool inVolume = v.containsPoint(p, 0.0f);
            inside += inVolume;
            disagreements += inPlanes != inVolume;
            // The box test opens a spot's frustum by its width alone.
            if (c.type != eLightSpot || c.size.x == c.size.y) {
                // A box whose corners coincide turns the box test into a point test, so its answer
                // can be compared with the volume's. The 16 by 8 spot is left out and the 10 by 10
                // one takes part.
                const CBoundingBox3D dot(p, p);
                disagreements += l.isBoxVisible(dot) != inVolume;
            }
        }
        // Without enough points inside, the three tests could agree merely by rejecting
        // everything.
        EXPECT_GT(inside, 100) << c.type;
        EXPECT_EQ(0, disagreements) << c.type;
    }
}

TEST(LightInfo, BoxTests)
{
    CBasicLightInfo spot;
    spot.setDefaults();
    spot.lightType = eLightSpot;
    spot.size = CVector(20, 20, 10);   // opens 45 degrees each way, reaches 10
    spot.nearPlane = 2;
    spot.position = CVector(0, 0, 0);
    spot.precomputeStuff();
    CBasicLightInfo omni;
    makeLight(omni, eLightOmni, CVector(4, 4, 4), CVector(10, 0, 0));
    struct Case {
        const char* what;
        const CBasicLightInfo* light;
        CBoundingBox3D box;
        bool visible;
    };
    // The cone is as wide to each side as it is deep, so at z = 5 it reaches x = 5 and a box
    // starting at x = 6 is beside it. The near plane at 2 cuts off a box ending at 1.5 but not one
    // from 1 to 3. The omni spans x from 8 to 12: the long box has no corner inside it and still
    // counts as visible, while one starting at 12.5 misses.
    const Case cases[] = {
        {"straddling the near plane", &spot, {CVector(-0.5f, -0.5f, 1), CVector(0.5f, 0.5f, 3)}, true},
        {"before the near plane", &spot, {CVector(-0.5f, -0.5f, 0.5f), CVector(0.5f, 0.5f, 1.5f)}, false},
        {"beyond the range", &spot, {CVector(-1, -1, 11), CVector(1, 1, 12)}, false},
        {"inside the cone", &spot, {CVector(-1, -1, 5), CVector(1, 1, 6)}, true},
        {"beside the cone", &spot, {CVector(6, -1, 4), CVector(7, 1, 5)}, false},
        {"behind", &spot, {CVector(-1, -1, -6), CVector(1, 1, -5)}, false},
        {"across the omni box", &omni, {CVector(0, -1, -1), CVector(20, 1, 1)}, true},
        {"beside the omni box", &omni, {CVector(12.5f, -1, -1), CVector(14, 1, 1)}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.visible, c.light->isBoxVisible(c.box)) << c.what;
}

TEST(LightInfo, StrengthAtAPoint)
{
    CBasicLightInfo omni;
    makeLight(omni, eLightOmni, CVector(10, 10, 10), CVector(1, 2, 3));
    CBasicLightInfo spot;
    makeLight(spot, eLightSpot, CVector(20, 20, 10), CVector(0, 0, 0));
    CBasicLightInfo twoWay;
    makeLight(twoWay, eLightTwoWaySpot, CVector(20, 20, 20), CVector(0, 0, 0));
    CBasicLightInfo inner;
    makeLight(inner, eLightSpot, CVector(20, 20, 10), CVector(0, 0, 0));
    // Set after the derivation and read when the strength is asked for. Without it the point at
    // distance 1.5 would give 1 - 1.5 / 10 = 0.85 rather than 1.
    inner.innerRange = 2;
    CBasicLightInfo sun;
    makeLight(sun, eLightDirectional, CVector(10, 10, 10), CVector(0, 0, 0));
    struct Case {
        const char* what;
        const CBasicLightInfo* light;
        CVector point;
        float strength;
    };
    // Omni strength falls to 0 at the faces of the box: 2.5 out of a half size of 5 leaves 0.5. A
    // spot multiplies two falloffs. At (2.5, 0, 5) the distance is 5.59, leaving 1 - 0.559 = 0.441
    // along the range, and the cone is 5 wide to a side there, leaving 1 - 2.5 / 5 = 0.5 across,
    // so the result is 0.2205. The two-way spot has a range of 20 / 2 = 10 in both directions.
    const Case cases[] = {
        {"omni at its position", &omni, CVector(1, 2, 3), 1},
        {"omni at a face", &omni, CVector(6, 2, 3), 0},
        {"omni half way", &omni, CVector(1, 4.5f, 3), 0.5f},
        {"omni beyond its box", &omni, CVector(1, 20, 3), 0},
        {"spot on its axis at half range", &spot, CVector(0, 0, 5), 0.5f},
        {"spot off its axis", &spot, CVector(2.5f, 0, 5), 0.2204915f},
        {"behind a spot", &spot, CVector(0, 0, -5), 0},
        {"behind a two-way spot", &twoWay, CVector(0, 0, -5), 0.5f},
        {"in front of a two-way spot", &twoWay, CVector(0, 0, 5), 0.5f},
        {"inside the inner range", &inner, CVector(0, 0, 1.5f), 1},
        {"just past it, limited to 1", &inner, CVector(0, 0, 3), 1},
        {"directional at its centre", &sun, CVector(0, 0, 0), 1},
        {"directional half way to a side", &sun, CVector(2.5f, 0, 0), 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.strength, c.light->getStrengthBasedOnLinearFalloff(c.point), 1e-5f) << c.what;
}

// isVisible and getScreenArea take no view as an argument, so these tests need the scene fixture's
// camera set up before them.
class LightInfoView : public SceneTest {};

TEST_F(LightInfoView, VisibilityAndScreenArea)
{
    CBasicLightInfo ahead;
    // A cube of 2 has a half diagonal of root 3, so the centre is pulled back by that much to put
    // the far end of the light's range at exactly z = 10.
    makeLight(ahead, eLightOmni, CVector(2, 2, 2), CVector(0, 0, 10.0f - mathSqrt(3.0f)));
    CBasicLightInfo behind;
    makeLight(behind, eLightOmni, CVector(2, 2, 2), CVector(0, 0, -20));
    CBasicLightInfo spotBehind;
    makeLight(spotBehind, eLightSpot, CVector(4, 4, 8), CVector(0, 0, -20), CEulerAngles(0, 3.14159265f, 0));
    CBasicLightInfo spotAhead;
    makeLight(spotAhead, eLightSpot, CVector(4, 4, 8), CVector(0, 0, -5));
    EXPECT_TRUE(ahead.isVisible());
    EXPECT_FALSE(behind.isVisible());
    EXPECT_FALSE(spotBehind.isVisible());
    EXPECT_TRUE(spotAhead.isVisible());

    EXPECT_NEAR(10.0f, ahead.getScreenArea(), 1e-4f);
    // The simple flag takes 200 off the value: 10 becomes -190, which is below even the 0 of a
    // light out of view. Callers must therefore expect negative areas.
    ahead.simpleLight = true;
    EXPECT_NEAR(-190.0f, ahead.getScreenArea(), 1e-4f);
    EXPECT_EQ(0.0f, behind.getScreenArea());
}

TEST_F(LightInfoView, RenderStateAndCamera)
{
    CBasicLightInfo l;
    makeLight(l, eLightFakeSpot, CVector(4, 6, 4), CVector(1, 2, 3), CEulerAngles(0, 1.5707964f, 0));
    // Red is 255, green 128 and blue 0. Each is divided by 255 and multiplied by the intensity, so
    // green is about 1.004 and red 2: the result is not limited to 1.
    l.colour = 0x00FF8000;
    l.intensity = 2;
    l.setRenderState();
    float r, g, b;
    CMini3D::getLightColor(&r, &g, &b, 0);
    EXPECT_FLOAT_EQ(2.0f, r);
    EXPECT_FLOAT_EQ(2.0f * 128.0f / 255.0f, g);
    EXPECT_FLOAT_EQ(0.0f, b);
    // The fake spot draws from half its height above its position.
    EXPECT_EQ(CVector(1, 5, 3), l.getLightPos());
    // The renderer is given the raised point as well, not the stored position: y is 2 + 6 / 2 = 5.
    EXPECT_NEAR(1.0f, CMini3D::wOmniPos.x, 1e-5f);
    EXPECT_NEAR(5.0f, CMini3D::wOmniPos.y, 1e-5f);
    EXPECT_NEAR(3.0f, CMini3D::wOmniPos.z, 1e-5f);

    CBasicLightInfo sun;
    makeLight(sun, eLightDirectional, CVector(10, 10, 10), CVector(4, 5, 6));
    // A directional light keeps focal length 28 whatever its size, so 36 is set by hand. The spot
    // below derives the same 36 from its size, as 36 * 8 / 8, and both cameras end with a zoom of
    // 2 but with different projection modes.
    sun.focalLength = 36;
    std::unique_ptr<CDisplayList> list(new CDisplayList);
    sun.setMini3dCamera(*list);
    EXPECT_EQ(1, CMini3D::projectionMode);
    EXPECT_FLOAT_EQ(2.0f, CMini3D::zoomX);
    EXPECT_EQ(4.0f, CMini3D::vx);
    makeLight(l, eLightSpot, CVector(8, 8, 8), CVector(0, 0, 0));
    l.setMini3dCamera(*list);
    EXPECT_EQ(0, CMini3D::projectionMode);
    EXPECT_FLOAT_EQ(2.0f, CMini3D::zoomX);
}

TEST(LightInfo, NamedTextures)
{
    // The list is static and outlives each test, so it is reset before slot numbers are counted
    // from 0.
    CBasicLightInfo::resetTextureList();
    CBasicLightInfo a, b;
    a.setDefaults();
    b.setDefaults();
    // The two names differ in case alone, so falloff and gobo share slot 0, and the slot keeps the
    // spelling that came first.
    a.setFalloffTexture("lights\\Ring.tga");
    b.setGoboTexture("LIGHTS\\ring.TGA");
    ASSERT_NE(nullptr, a.falloffTexture);
    EXPECT_EQ(a.falloffTexture, b.goboTexture);
    EXPECT_EQ(&CBasicLightInfo::textureList[0], a.falloffTexture);
    EXPECT_STREQ("lights\\Ring.tga", a.falloffTexture->getName());
    a.setFalloffTexture("");
    EXPECT_EQ(nullptr, a.falloffTexture);

    // 128 names fill the list; the 129th is fatal.
    for (int i = 1; i < CBasicLightInfo::kTextureListSize; i++) {
        // Slot 0 belongs to the ring texture, so the new names t1 to t127 land in the slots of the
        // same number.
        char name[32];
        snprintf(name, sizeof name, "t%d", i);
        a.setGoboTexture(name);
        EXPECT_EQ(&CBasicLightInfo::textureList[i], a.goboTexture);
    }
    // A known name is still found when the list is full, because it needs no free slot. The light
    // moved on from t1 long ago, which shows that a slot is not given back when a light stops
    // using it.
    a.setGoboTexture("t1");
    EXPECT_EQ(&CBasicLightInfo::textureList[1], a.goboTexture);
    EXPECT_EXIT(a.setGoboTexture("one too many"), testing::ExitedWithCode(kHostExitFatal),
                "CBasicLightInfo::findTexture - no free texture slots");
    CBasicLightInfo::resetTextureList();
    EXPECT_STREQ("", CBasicLightInfo::textureList[0].getName());

    struct Case {
        ELightType type;
        const textureStruct* gobo;
        const textureStruct* falloff;
    };
    // An omni and a spot share the gobo and differ in falloff. A directional light uses the spot's
    // pair. These textures are separate static members and take no slots in the list.
    const Case cases[] = {
        {eLightOmni, &CBasicLightInfo::defaultSpotTexture, &CBasicLightInfo::defaultOmniFalloffTexture},
        {eLightFakeSpot, &CBasicLightInfo::defaultFakeSpotTexture, &CBasicLightInfo::defaultFakeSpotFalloffTexture},
        {eLightSpot, &CBasicLightInfo::defaultSpotTexture, &CBasicLightInfo::defaultSpotFalloffTexture},
        {eLightDirectional, &CBasicLightInfo::defaultSpotTexture, &CBasicLightInfo::defaultSpotFalloffTexture},
    };
    for (const Case& c : cases) {
        textureStruct *gobo, *falloff;
        CBasicLightInfo::getDefaultLightTextures(c.type, &gobo, &falloff);
        EXPECT_EQ(c.gobo, gobo);
        EXPECT_EQ(c.falloff, falloff);
        a.lightType = c.type;
        a.setDefaultGoboTexture();
        a.setDefaultFalloffTexture();
        EXPECT_EQ(c.gobo, a.goboTexture);
        EXPECT_EQ(c.falloff, a.falloffTexture);
    }
    EXPECT_STREQ("lights\\default_omni_falloff.tga", CBasicLightInfo::defaultOmniFalloffTexture.getName());
}

TEST(LightInfo, CopiesOwnTheirTexture)
{
    CDynamicLightInfo a;
    a.setDefaults();
    EXPECT_FALSE(a.lightMapped);
    EXPECT_EQ(2, a.blendMode);
    a.blendMode = 1;
    a.range = 7;
    // The light holds this texture by a plain pointer until freeMemory, so a copied pointer would
    // leave two owners of one texture. Assignment makes a new texture with the same name instead.
    a.ownedTexture = new textureStruct;
    a.ownedTexture->setName("glow.tga");
    CDynamicLightInfo b;
    b = a;
    EXPECT_EQ(7.0f, b.range);
    EXPECT_EQ(1, b.blendMode);
    ASSERT_NE(nullptr, b.ownedTexture);
    EXPECT_NE(a.ownedTexture, b.ownedTexture);
    EXPECT_STREQ("glow.tga", b.ownedTexture->getName());
    // Self-assignment must not free the texture before copying from it.
    b = b;
    EXPECT_STREQ("glow.tga", b.ownedTexture->getName());
    // Freeing one light clears its pointer and leaves the copy's texture intact, so each light
    // needs its own freeMemory call.
    a.freeMemory();
    EXPECT_EQ(nullptr, a.ownedTexture);
    EXPECT_STREQ("glow.tga", b.ownedTexture->getName());
    b.freeMemory();
}

}   // namespace
