// The renderer's software transform: clip codes, screen positions, box and
// sphere culling, segment clipping, light matrices and cube-map faces.
#include <string.h>

#include "core/math/mathutil.h"
#include "mini3d_fixture.h"

namespace {

// The eye at the origin looking along +z, zooms 1 (the side planes are x = ±z
// and y = ±z), a 640 x 480 window, near 1 and far 100.
class Mini3DSoftware : public Mini3DRecorded {
protected:
    // The base reset sets its own start values, so it runs first. The orientation comes last,
    // after the zoom and planes it is to work with.
    void SetUp() override
    {
        Mini3DRecorded::SetUp();
        CMini3D::setNearFarClippingPlane(1.0f, 100.0f);
        CMini3D::setZoomValues(1.0f, 1.0f);
        CMini3D::setViewOrientation(kMatrixIdentity);
    }
};

// Marks a field the renderer did not write. It differs from every screen position expected below,
// so a stray write cannot pass for an untouched field.
const float kUnwritten = -7.0f;

// The codes are bits: 1 right, 2 left, 4 above, 8 below, 16 before the near plane. A point can
// carry several, as the one below and right does with 1 | 8.
struct SPointCase {
    const char* what;
    int projectionMode;
    CVector p;
    u32 rotateCode;   // rotatePoint
    int returnCode;
    // The two vertex forms differ in when they give a position. STLVertex gets one if the clip
    // code is 0; STVertex also gets one for a point off the sides, and goes without only when the
    // near plane clips it.
    bool stlScreen;   // the STLVertex form writes sx and sy
    bool stScreen;    // the STVertex form does
    float sx, sy;
};

// In perspective the offset from the window's centre is x / z and y / z of half the window: (1, 1,
// 2) gives 320 + 0.5 * 320 = 480 and 240 - 0.5 * 240 = 120. In orthographic mode the division
// falls away, so (0.5, -0.5, 3) lands at 480, 360.
TEST_F(Mini3DSoftware, ClipCodesAndScreenPositions)
{
    // rotatePoint and returnCode disagree in two perspective cases. A point exactly on the near
    // plane is clipped by the first and accepted by the second, and behind the eye returnCode
    // gives 16 alone while rotatePoint adds the side.
    const SPointCase cases[] = {
        {"centre", 0, CVector(0, 0, 5), 0, 0, true, true, 320, 240},
        {"up and right", 0, CVector(1, 1, 2), 0, 0, true, true, 480, 120},
        {"on the near plane", 0, CVector(0, 0, 1), 16, 0, false, false, 0, 0},
        {"before the near plane", 0, CVector(0, 0, 0.5f), 16, 16, false, false, 0, 0},
        {"behind the eye, beyond the sides", 0, CVector(0, 3, -2), 4 | 16, 16, false, false, 0, 0},
        {"beyond the right edge", 0, CVector(3, 0, 2), 1, 1, false, true, 800, 240},
        {"beyond the left edge", 0, CVector(-3, 0, 2), 2, 2, false, true, -160, 240},
        {"above", 0, CVector(0, 3, 2), 4, 4, false, true, 320, -120},
        {"below and right", 0, CVector(3, -3, 2), 1 | 8, 1 | 8, false, true, 800, 600},
        {"orthographic centre", 1, CVector(0.5f, -0.5f, 3), 0, 0, true, true, 480, 360},
        {"orthographic on the near plane", 1, CVector(0, 0, 1), 0, 0, true, true, 320, 240},
        {"orthographic before it", 1, CVector(0, 0, 0.5f), 16, 16, false, false, 0, 0},
        {"orthographic beyond the right", 1, CVector(2, 0, 50), 1, 1, false, true, 960, 240},
    };
    for (const SPointCase& c : cases) {
        CMini3D::setProjectionMode(c.projectionMode);
        STLVertex stl;
        // Set afresh for each case, so a position left from the case before cannot hide a missing
        // write.
        stl.sx = stl.sy = kUnwritten;
        CMini3D::rotatePoint(&c.p.x, &stl);
        EXPECT_EQ(c.rotateCode, stl.clipCode) << c.what;
        EXPECT_EQ(c.returnCode, CMini3D::returnCode(&c.p.x)) << c.what;
        // Depth is written for clipped points as well, in both projection modes.
        EXPECT_EQ(c.p.z, stl.z) << c.what;
        EXPECT_EQ(c.p.z, CMini3D::rotateZ(&c.p.x)) << c.what;
        STVertex st;
        st.sx = st.sy = kUnwritten;
        CMini3D::rotatePoint(&c.p.x, &st);
        EXPECT_EQ(c.rotateCode, st.clipCode) << c.what;
        EXPECT_FLOAT_EQ(c.stlScreen ? c.sx : kUnwritten, stl.sx) << c.what;
        EXPECT_FLOAT_EQ(c.stlScreen ? c.sy : kUnwritten, stl.sy) << c.what;
        EXPECT_FLOAT_EQ(c.stScreen ? c.sx : kUnwritten, st.sx) << c.what;
        EXPECT_FLOAT_EQ(c.stScreen ? c.sy : kUnwritten, st.sy) << c.what;
    }
}

TEST_F(Mini3DSoftware, PointsFollowTheViewAndItsZoom)
{
    // The eye at (10, 0, 0) looking along -x (a quarter turn to the left),
    // zooms 2 and 3: a point 4 ahead and 1 to the right lands at x 2 / 4.
    CMini3D::setViewPosition(CVector(10, 0, 0));
    CMini3D::setZoomValues(2.0f, 3.0f);
    CMini3D::setViewOrientation(CEulerAngles(0, -kPiOver2, 0));
    CMini3D::setOrigin(CVector(0, 0, 0));
    // Relative to the eye this is (-4, 1, 1), which the quarter turn makes 1 right, 1 up and 4
    // ahead.
    const CVector p(6, 1, 1);   // right of the eye is +z here; up is +y
    STVertex v;
    CMini3D::rotatePoint(&p.x, &v);
    EXPECT_NEAR(4.0f, v.z, 1e-5f);
    // The transformed x and y already include the zoom, 1 * 2 and 1 * 3, while z stays the plain
    // depth. That is why the side planes can be tested as x = ±z and y = ±z whatever the zoom.
    EXPECT_NEAR(2.0f, v.x, 1e-5f);
    EXPECT_NEAR(3.0f, v.y, 1e-5f);
    EXPECT_NEAR(320.0f + 0.5f * 320.0f, v.sx, 1e-3f);
    EXPECT_NEAR(240.0f - 0.75f * 240.0f, v.sy, 1e-3f);
    EXPECT_EQ(0u, v.clipCode);
}

// The height in pixels is height * vertical zoom * half the window's height / depth: 1 * 4/3 * 240
// / 10 = 32.
TEST_F(Mini3DSoftware, PixelHeightShrinksWithDepth)
{
    const CVector at(0, 0, 10), close(0, 0, 0.25f);
    CMini3D::setZoomValues(1.0f, 4.0f / 3.0f);
    CMini3D::setViewOrientation(kMatrixIdentity);
    EXPECT_FLOAT_EQ(32.0f, CMini3D::getPixelHeight(1.0f, &at.x));
    // A depth of 0.25 counts as the near distance of 1, which keeps the division away from zero
    // and gives 4/3 * 240 = 320.
    EXPECT_FLOAT_EQ(320.0f, CMini3D::getPixelHeight(1.0f, &close.x));   // depth raised to near
    CMini3D::setViewPosition(CVector(0, 0, -20));
    CMini3D::setOrigin(CVector(0, 0, 0));
    // Without a point the depth is that of the current origin, now 20 ahead of the moved eye: 320
    // / 20 = 16.
    EXPECT_FLOAT_EQ(16.0f, CMini3D::getPixelHeight(1.0f, nullptr));     // the origin's depth
    CMini3D::setProjectionMode(1);
    // An orthographic view has no division by depth, so the point's distance does not matter.
    EXPECT_FLOAT_EQ(320.0f, CMini3D::getPixelHeight(1.0f, &at.x));
}

// The flag gathers the planes that any corner lies beyond, with 32 for the far plane. The box is
// invisible only if one plane has all eight corners beyond it, so a flag other than 0 goes with
// either answer.
struct SBoxCase {
    const char* what;
    CVector boxMin, boxMax;
    int visible;
    int clipFlag;
};

TEST_F(Mini3DSoftware, BoxesAreClassifiedAgainstEveryPlane)
{
    const SBoxCase cases[] = {
        {"inside", CVector(-1, -1, 5), CVector(1, 1, 6), 1, 0},
        {"wholly before the near plane", CVector(-1, -1, 0.1f), CVector(1, 1, 0.5f), 0, 16 | 1 | 2 | 4 | 8},
        {"wholly beyond the far plane", CVector(-1, -1, 200), CVector(1, 1, 300), 0, 32},
        {"wholly right", CVector(10, -1, 2), CVector(20, 1, 3), 0, 1},
        {"across the right edge", CVector(0, -1, 5), CVector(10, 1, 6), 1, 1},
        {"across the near plane", CVector(-0.1f, -0.1f, 0.5f), CVector(0.1f, 0.1f, 5), 1, 16},
        {"across top and bottom", CVector(-1, -20, 5), CVector(1, 20, 6), 1, 4 | 8},
    };
    // The answers must not depend on the back end, so the same boxes run with API mode off and on;
    // only the recorded calls may differ.
    for (int apiMode = 0; apiMode <= 1; apiMode++) {
        bindRecordingEntries(recordingEntries(), apiMode);
        for (const SBoxCase& c : cases) {
            EXPECT_EQ(c.visible, CMini3D::setClipping(c.boxMin, c.boxMax)) << c.what;
            EXPECT_EQ(c.clipFlag, CMini3D::clipFlag) << c.what;
            EXPECT_EQ(c.clipFlag, CMini3D::getClipEnable()) << c.what;
            EXPECT_EQ(c.visible, CMini3D::setClippingWithFog(c.boxMin, c.boxMax)) << c.what;
            std::vector<std::string> expected;
            if (c.visible && apiMode) {
                const std::string call = "enableClipping(" + std::to_string(c.clipFlag) + ")";
                // One call comes from setClipping and one from setClippingWithFog. A culled box
                // sends nothing, as there is nothing to draw with the new planes.
                expected = {call, call};
            }
            EXPECT_EQ(expected, takeRecordedCalls()) << c.what;
        }
    }
}

// Under a turned, moved view every matrix element weighs in, so a corner
// given the wrong element, or a sum taken in another order, changes the
// answer for some of the boxes near a plane.
TEST_F(Mini3DSoftware, TurnedBoxesMatchTheCornerByCornerCodes)
{
    CMini3D::setViewPosition(CVector(2, 5, -20));
    CMini3D::setViewOrientation(CEulerAngles(0.2f, 0.1f, 0.05f));
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::instance(CEulerAngles(0.1f, 0.7f, 0), CVector(1, 0, 3));
    // Read after the instance is pushed, so that it is the matrix setClipping will use. Points are
    // row vectors here: elements 12 to 14 hold the translation.
    const float* m = CMini3D::vptr->matrix;
    u32 seed = 99;
    auto random = [&seed](float lo, float hi) {
        // A fixed seed and wrapping 32-bit arithmetic give the same sequence on each run. The
        // upper 24 bits fit a float exactly and are divided by 2^24, which gives a fraction from 0
        // to just under 1.
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * (float)(seed >> 8) * (1.0f / 16777216.0f);
    };
    int visible = 0, culled = 0, flagsSeen = 0;
    for (int i = 0; i < 4000; i++) {
        const CVector p(random(-30, 30), random(-30, 30), random(-10, 130));
        const CVector h(random(0.01f, 4), random(0.01f, 4), random(0.01f, 4));
        const CVector lo = p - h, hi = p + h;
        // any collects bits by OR from nothing, and all keeps by AND the bits shared by the eight
        // corners, starting from the full six.
        int any = 0, all = 0x3F;
        for (int k = 0; k < 8; k++) {
            const float cx = (k & 1) ? hi.x : lo.x, cy = (k & 2) ? hi.y : lo.y, cz = (k & 4) ? hi.z : lo.z;
            const float x = cx * m[0] + cy * m[4] + cz * m[8] + m[12];
            const float y = cx * m[1] + cy * m[5] + cz * m[9] + m[13];
            const float z = cx * m[2] + cy * m[6] + cz * m[10] + m[14];
            // The comparisons are strict, so a corner lying exactly on a plane counts as inside.
            const int code = (z < CMini3D::nearClip ? 16 : 0) | (z > CMini3D::farClip ? 32 : 0) | (x > z ? 1 : 0) |
                             (x < -z ? 2 : 0) | (y > z ? 4 : 0) | (y < -z ? 8 : 0);
            any |= code;
            all &= code;
        }
        // A box with corners beyond different planes but no common one counts as visible, even
        // where it misses the frustum.
        const int expected = all ? 0 : 1;
        ASSERT_EQ(expected, CMini3D::setClipping(lo, hi)) << "box " << i;
        ASSERT_EQ(any, CMini3D::clipFlag) << "box " << i;
        (expected ? visible : culled)++;
        flagsSeen |= any;
    }
    // The boxes reach every plane and both answers.
    EXPECT_EQ(0x3F, flagsSeen);
    // Both answers must turn up often, or a mistake that gave the same result for nearly all boxes
    // would go unnoticed.
    EXPECT_GT(visible, 100);
    EXPECT_GT(culled, 100);
}

struct SSphereCase {
    const char* what;
    CVector centre;
    float radius;
    int visible;
};

// A sphere is culled when its centre lies more than its radius beyond a plane, measured square to
// that plane. For the right side that is (2x - z) / √5: x = 8 at depth 10 gives 2.68 and is culled
// with radius 1, while x = 5.8 gives 0.72 and still touches. Above and below it is (3|y| - z) /
// √10, so 5 gives 1.58 and -4 gives 0.63. Near and far compare depth directly: 0.2 + 0.5 falls
// short of 1, and 102 - 1 is past 100.
TEST_F(Mini3DSoftware, SpheresAreCulledAgainstTheFrustum)
{
    // Zooms 2 and 3 narrow the frustum to x = ±z / 2 and y = ±z / 3.
    CMini3D::setZoomValues(2.0f, 3.0f);
    CMini3D::setViewOrientation(kMatrixIdentity);
    const SSphereCase cases[] = {
        {"inside", CVector(0, 0, 10), 1, 1},
        {"across the near plane", CVector(0, 0, 1), 0.5f, 1},
        {"before the near plane", CVector(0, 0, 0.2f), 0.5f, 0},
        {"behind the eye", CVector(0, 0, -5), 1, 0},
        {"beyond the far plane", CVector(0, 0, 102), 1, 0},
        {"across the far plane", CVector(0, 0, 100.5f), 1, 1},
        {"right of the frustum", CVector(8, 0, 10), 1, 0},
        {"touching the right side", CVector(5.8f, 0, 10), 1, 1},
        {"left of it", CVector(-8, 0, 10), 1, 0},
        {"above it", CVector(0, 5, 10), 1, 0},
        {"just below it", CVector(0, -4, 10), 1, 1},
    };
    for (const SSphereCase& c : cases)
        EXPECT_EQ(c.visible, CMini3D::checkSphereVis(&c.centre.x, c.radius)) << c.what;
}

// Red, fog and extra2 are fixed multiples of u, so one expected u also tells what the other three
// must be after the cut, and a mix-up between the fields shows.
STLVertex clipVertex(float x, float y, float z, float u)
{
    STLVertex v;
    memset(&v, 0, sizeof(v));
    v.x = x;
    v.y = y;
    v.z = z;
    v.u = u;
    v.red = u;
    v.fog = 2 * u;
    v.extra2 = 3 * u;
    return v;
}

// The cut lies where the signed distance to the plane reaches zero. For the right plane x - z is 2
// at the first end and -2 at the second, so the point is halfway: (1.5, 0.5, 1.5) with u = 0.5.
// For the bottom plane -y - z goes from 4 to -8, so it is a third of the way.
TEST_F(Mini3DSoftware, SegmentsAreCutOnTheSidePlanes)
{
    struct SCase {
        const char* what;
        // The first vertex is the end outside the plane, the second the end inside, and the third
        // receives the cut point.
        void (*clip)(const STLVertex*, const STLVertex*, STLVertex*);
        STLVertex a, b;
        float x, y, z, u;
    };
    const SCase cases[] = {
        {"right", CMini3D::rightClip, clipVertex(3, 0.5f, 1, 0), clipVertex(0, 0.5f, 2, 1), 1.5f, 0.5f, 1.5f, 0.5f},
        {"left", CMini3D::leftClip, clipVertex(-3, 0, 1, 0), clipVertex(0, 0, 1, 1), -1, 0, 1, 2.0f / 3},
        {"top", CMini3D::topClip, clipVertex(0, 4, 2, 1), clipVertex(0, 0, 2, 0), 0, 2, 2, 0.5f},
        {"bottom", CMini3D::botClip, clipVertex(1, -6, 2, 0), clipVertex(1, 0, 8, 1), 1, -4, 4, 1.0f / 3},
    };
    for (const SCase& c : cases) {
        STLVertex out = clipVertex(0, 0, 0, 0);
        // Filled with marks because the clip leaves these fields alone. Whoever uses the cut point
        // has to project it and work out its clip code again.
        out.rhw = out.sx = out.sy = kUnwritten;
        out.clipCode = 99;
        c.clip(&c.a, &c.b, &out);
        EXPECT_FLOAT_EQ(c.x, out.x) << c.what;
        EXPECT_FLOAT_EQ(c.y, out.y) << c.what;
        EXPECT_FLOAT_EQ(c.z, out.z) << c.what;
        EXPECT_FLOAT_EQ(c.u, out.u) << c.what;
        EXPECT_FLOAT_EQ(c.u, out.red) << c.what;
        EXPECT_FLOAT_EQ(2 * c.u, out.fog) << c.what;
        EXPECT_FLOAT_EQ(3 * c.u, out.extra2) << c.what;
        EXPECT_EQ(kUnwritten, out.rhw) << c.what;
        EXPECT_EQ(kUnwritten, out.sx) << c.what;
        EXPECT_EQ(99u, out.clipCode) << c.what;
    }
    // The clipped point may replace the end it was cut from.
    STLVertex a = clipVertex(3, 0, 1, 0);
    const STLVertex b = clipVertex(0, 0, 2, 1);
    // Output and first input are the same vertex here, so the clip must have what it needs from an
    // end before it overwrites it.
    CMini3D::rightClip(&a, &b, &a);
    EXPECT_FLOAT_EQ(1.5f, a.x);
    EXPECT_FLOAT_EQ(1.5f, a.z);
    EXPECT_FLOAT_EQ(0.5f, a.u);
}

TEST_F(Mini3DSoftware, CubeMapFacesLookAlongTheirAxes)
{
    struct SCase {
        int face;
        CVector x, y, z;
    };
    // The faces come in pairs along +x, -x, +y, -y, +z and -z, the direction being the z axis of
    // the matrix. The x and y columns fix which way up the face is.
    const SCase cases[] = {
        {0, CVector(0, 0, -1), CVector(0, 1, 0), CVector(1, 0, 0)},
        {1, CVector(0, 0, 1), CVector(0, 1, 0), CVector(-1, 0, 0)},
        {2, CVector(1, 0, 0), CVector(0, 0, -1), CVector(0, 1, 0)},
        {3, CVector(1, 0, 0), CVector(0, 0, 1), CVector(0, -1, 0)},
        {4, CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1)},
        {5, CVector(-1, 0, 0), CVector(0, 1, 0), CVector(0, 0, -1)},
    };
    for (const SCase& c : cases) {
        CMatrix m;
        CMini3D::getOrientationForCubeMapFace(c.face, &m);
        EXPECT_TRUE(m.getBodyXAxisInInertialSpace() == c.x) << c.face;
        EXPECT_TRUE(m.getBodyYAxisInInertialSpace() == c.y) << c.face;
        EXPECT_TRUE(m.getBodyZAxisInInertialSpace() == c.z) << c.face;
    }
    // Face numbers run from 0 to 5; with 6 the matrix passed in stays as it was, so it should hold
    // something valid beforehand.
    CMatrix kept = kMatrixIdentity;
    CMini3D::getOrientationForCubeMapFace(6, &kept);
    EXPECT_TRUE(kept == kMatrixIdentity);
}

TEST_F(Mini3DSoftware, LightProjectionMapsIntoTextureCoordinates)
{
    // The light looks along +z from the origin; near 1, far 11.
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CMini3D::setWorldToLightMatrix(identity, nullptr, 1.0f, 11.0f);
    CMini3D::setViewPosition(CVector(0, 0, 0));
    CMini3D::setOrigin(CVector(0, 0, 0));
    // Moves the object by 2 in x, so the result shows that the object's own place is included and
    // not just the light's matrix.
    CMini3D::translate(CVector(2, 0, 0));
    const float* m = CMini3D::getObjectToLightMatrixWithProjection();
    // The object's (0, 2, 4) is the world's (2, 2, 4): u = 0.5 + 0.5 x / z,
    // v = 0.5 - 0.5 y / z, depth (z - near) / (far - near).
    const float p[4] = {0, 2, 4, 1};
    float q[4];
    // A row vector times the matrix, with the translation in the fourth row.
    for (int c = 0; c < 4; c++)
        q[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + p[3] * m[12 + c];
    // The point is 2 right, 2 up and 4 ahead of the light: 0.5 + 0.5 * 2 / 4 = 0.75 and 0.5 - 0.5
    // * 2 / 4 = 0.25.
    EXPECT_FLOAT_EQ(0.75f, q[0] / q[3]);
    EXPECT_FLOAT_EQ(0.25f, q[1] / q[3]);
    // Depth is compared without dividing by q[3], unlike u and v: (4 - 1) / (11 - 1) = 0.3 is
    // already linear between the planes.
    EXPECT_FLOAT_EQ(0.3f, q[2]);
    // The stored matrix stays the plain one that was set; the projection is part of the returned
    // product alone.
    EXPECT_EQ(0, memcmp(identity, CMini3D::worldToLight4x4, sizeof(identity)));
    CMini3D::instanceRestore();
}

}   // namespace
