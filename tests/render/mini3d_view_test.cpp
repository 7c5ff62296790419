// The renderer's view: zoom, window, the transform stack and the matrices
// derived from it, the lights in the object's frame, colours and flags.
#include <string.h>

#include "console/host.h"
#include "core/math/mathutil.h"
#include "core/math/xform.h"
#include "mini3d_fixture.h"

namespace {

using Mini3DView = Mini3DRecorded;

// One display and window setup with the zoom it must give. wideScreen is 0 for a 4:3 display, 1
// for 16:9 and 2 for 1.2:1. The window is given as left, top, right, bottom.
struct SZoomCase {
    const char* what;
    int wideScreen;
    int cubeMap;
    float window[4];
    EZoomMethod method;
    float focalLength;   // the zoom is focal length / 18
    float zoomX, zoomY;
};

TEST_F(Mini3DView, ZoomFollowsTheWindowAndTheDisplayAspect)
{
    // Worked values: keeping 4:3 on a 16:9 display narrows x by (4/3) / (16/9) = 0.75 and leaves y
    // at 4/3. Half the width halves the window's aspect, so y becomes 4/3 * 1/2 = 2/3. A focal
    // length of 36 gives 36 / 18 = 2, which doubles both zooms.
    const SZoomCase cases[] = {
        {"4:3", 0, 0, {0, 0, 640, 480}, eZoomKeep4x3, 18, 1.0f, 4.0f / 3.0f},
        {"16:9 keeps the 4:3 vertical", 1, 0, {0, 0, 640, 480}, eZoomKeep4x3, 18, 0.75f, 4.0f / 3.0f},
        {"1.2:1", 2, 0, {0, 0, 640, 480}, eZoomKeep4x3, 18, 1.0f, 1.2f},
        {"16:9 horizontal fixed", 1, 0, {0, 0, 640, 480}, eZoomFixHorizontal, 18, 1.0f, 16.0f / 9.0f},
        {"16:9 vertical fixed", 1, 0, {0, 0, 640, 480}, eZoomFixVertical, 18, 9.0f / 16.0f, 1.0f},
        {"cube maps have square pixels", 1, 1, {0, 0, 640, 480}, eZoomKeep4x3, 18, 1.0f, 4.0f / 3.0f},
        {"left half of a split screen", 0, 0, {0, 0, 320, 480}, eZoomKeep4x3, 18, 1.0f, 2.0f / 3.0f},
        {"focal length 36", 0, 0, {0, 0, 640, 480}, eZoomKeep4x3, 36, 2.0f, 8.0f / 3.0f},
    };
    for (const SZoomCase& c : cases) {
        // Each row sets every input again, so nothing carries over from the row before. The focal
        // length comes last, once the display and the window it depends on are in place.
        CMini3D::wideScreenFlag = c.wideScreen;
        CMini3D::inCubeMapRender = c.cubeMap;
        CMini3D::setWindow(c.window[0], c.window[1], c.window[2], c.window[3]);
        CMini3D::setFocalLength(c.focalLength, c.method);
        EXPECT_FLOAT_EQ(c.zoomX, CMini3D::zoomX) << c.what;
        EXPECT_FLOAT_EQ(c.zoomY, CMini3D::zoomY) << c.what;
        // The two invAspect values are the reciprocals of the zooms and have to follow each change
        // of them.
        EXPECT_FLOAT_EQ(1.0f / c.zoomX, CMini3D::invAspect1) << c.what;
        EXPECT_FLOAT_EQ(1.0f / c.zoomY, CMini3D::invAspect2) << c.what;
    }
}

TEST_F(Mini3DView, WindowIsScaledAndKeptInWholePixels)
{
    // A scale of 2 turns the window (10.5, 20, 110.5, 70) into (21, 40, 221, 140).
    CMini3D::scale2D = 2.0f;
    CMini3D::setWindow(10.5f, 20.0f, 110.5f, 70.0f);
    EXPECT_FLOAT_EQ(21.0f, CMini3D::winX1);
    EXPECT_FLOAT_EQ(140.0f, CMini3D::winY2);
    // The screen sizes are half extents: (221 - 21) / 2 = 100 across and (140 - 40) / 2 = 50 down.
    // The vertical one is negative because window y grows downwards while view y grows upwards.
    EXPECT_FLOAT_EQ(100.0f, CMini3D::screenSizeX);
    EXPECT_FLOAT_EQ(-50.0f, CMini3D::screenSizeY);
    EXPECT_FLOAT_EQ(121.0f, CMini3D::screenCenterX);
    EXPECT_FLOAT_EQ(90.0f, CMini3D::screenCenterY);
    EXPECT_EQ(21, winX1);
    EXPECT_EQ(40, winY1);
    // The integer window includes its last pixel, so the right edge 221 becomes 220 and the bottom
    // edge 140 becomes 139.
    EXPECT_EQ(220, winX2);
    EXPECT_EQ(139, winY2);
    float x1, y1, x2, y2;
    // getWindow hands back the values before scaling, 21 / 2 = 10.5 for the left edge, so its
    // result can be passed to setWindow again.
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    EXPECT_FLOAT_EQ(10.5f, x1);
    EXPECT_FLOAT_EQ(70.0f, y2);
    bindRecordingEntries(recordingEntries(), 1);
    // Setting the same window again still reaches the back end. The viewport is a corner and a
    // size: 220 - 21 + 1 = 200 wide and 139 - 40 + 1 = 100 high.
    CMini3D::setWindow(10.5f, 20.0f, 110.5f, 70.0f);
    EXPECT_EQ(std::vector<std::string>{"setViewport(21,40,200,100)"}, takeRecordedCalls());
}

// Entry 0 of the stack is the view itself and each push takes the next entry, so four instances
// end at entry 4. One more push stops the program.
TEST_F(Mini3DView, AFifthInstanceIsAMatrixOverflow)
{
    for (int i = 0; i < CMini3D::kMaxInstances; i++)
        CMini3D::translate(CVector(1, 0, 0));
    EXPECT_EQ(4, CMini3D::iptr);
    EXPECT_EQ(&CMini3D::viewStack[4], CMini3D::vptr);
    // The exit checks run the statement in a child process, so this process keeps its four
    // instances and can restore them below.
    EXPECT_EXIT(CMini3D::instance(kMatrixIdentity, CVector(0, 0, 0)), testing::ExitedWithCode(kHostExitFatal),
                "Matrix overflow");
    EXPECT_EXIT(CMini3D::translate(CVector(0, 0, 0)), testing::ExitedWithCode(kHostExitFatal), "Matrix overflow");
    for (int i = 0; i < CMini3D::kMaxInstances; i++)
        EXPECT_EQ(1, CMini3D::instanceRestore());
    // Restoring with nothing pushed returns 0 and leaves the pointer at entry 0, so one restore
    // too many does not run below the stack.
    EXPECT_EQ(0, CMini3D::instanceRestore());
    EXPECT_EQ(&CMini3D::viewStack[0], CMini3D::vptr);
}

// A rotation from Euler angles and its CMatrix and CXForm forms.
CMatrix rotation(float pitch, float heading, float bank)
{
    // The angles are in radians.
    CMatrix m;
    m.genMatrix(CEulerAngles(pitch, heading, bank));
    return m;
}

CXForm xformOf(const CMatrix& r, const CVector& p)
{
    CXForm x;
    x.setupLocalToParent(p, r);
    return x;
}

// Applies a 4x4 matrix to a point, translation included. The tests use it in both directions:
// given the world-to-object matrix, it returns a point in the object's frame. Passing &q.x relies
// on x, y and z lying next to each other in CVector.
CVector toWorld(const float* m, const CVector& q)
{
    float out[3];
    transformVectorBy4x4Matrix(out, &q.x, m);
    return CVector(out[0], out[1], out[2]);
}

// A tolerance of 0 asks for exact equality, which some callers use where the arithmetic has no
// rounding.
void expectNear(const CVector& want, const CVector& got, float tolerance, const char* what)
{
    EXPECT_NEAR(want.x, got.x, tolerance) << what;
    EXPECT_NEAR(want.y, got.y, tolerance) << what;
    EXPECT_NEAR(want.z, got.z, tolerance) << what;
}

// The two zooms differ, so a swapped or missing one shows in the projected points. setOrigin comes
// last because it is the call that carries the eye position into the stack entry.
void setCamera(const CVector& eye, const CEulerAngles& angles)
{
    CMini3D::setZoomValues(1.2f, 1.6f);
    CMini3D::setViewPosition(eye);
    CMini3D::setViewOrientation(angles);
    CMini3D::setOrigin(CVector(0, 0, 0));
}

// Places a point by hand through two nested instances, then checks that each form of instance
// agrees on the world position, the way back and the projection.
TEST_F(Mini3DView, InstancesPlaceObjectsInTheWorld)
{
    setCamera(CVector(1, 2, -3), CEulerAngles(0.3f, -0.7f, 0.2f));
    const CMatrix r1 = rotation(0.1f, 0.5f, -0.2f), r2 = rotation(-0.4f, 1.1f, 0.3f);
    const CVector p1(4, -1, 9), p2(0.5f, 2, -1);
    const CVector q(0.25f, -0.5f, 1.5f);
    // q in the frame of instance 2 inside instance 1, by hand.
    const CVector inner = r2.xformB2I(q) + p2;
    const CVector world = r1.xformB2I(inner) + p1;

    // The lambdas capture nothing, so they convert to plain function pointers and the three
    // overloads run through the same checks.
    struct SForm {
        const char* what;
        void (*push)(const CMatrix& r, const CVector& p);
    };
    const SForm forms[] = {
        {"matrix", [](const CMatrix& r, const CVector& p) { CMini3D::instance(r, p); }},
        {"transform", [](const CMatrix& r, const CVector& p) { CMini3D::instance(xformOf(r, p)); }},
        {"angles", [](const CMatrix& r, const CVector& p) { CMini3D::instance(r.extractPBH(), p); }},
    };
    STVertex direct;
    // Projected before anything is pushed, while the stack holds just the camera. After a push the
    // world point would be taken for a point of the object.
    CMini3D::rotatePoint(&world.x, &direct);
    for (const SForm& f : forms) {
        f.push(r1, p1);
        f.push(r2, p2);
        expectNear(world, toWorld(CMini3D::getObjectToWorldMatrix(), q), 1e-4f, f.what);
        expectNear(q, toWorld(CMini3D::getWorldToObjectMatrix(), world), 1e-4f, f.what);
        // The object's point projects where the world point does.
        STVertex viaInstance;
        CMini3D::rotatePoint(&q.x, &viaInstance);
        EXPECT_NEAR(direct.sx, viaInstance.sx, 1e-3f) << f.what;
        EXPECT_NEAR(direct.sy, viaInstance.sy, 1e-3f) << f.what;
        EXPECT_NEAR(direct.z, viaInstance.z, 1e-4f) << f.what;
        // Two restores for two pushes. Otherwise the next form would be nested in this one, and
        // the third would overflow the stack of four.
        CMini3D::instanceRestore();
        CMini3D::instanceRestore();
    }
    // Translating is an instance without a turn.
    CMini3D::translate(p2);
    expectNear(q + p2, toWorld(CMini3D::getObjectToWorldMatrix(), q), 1e-4f, "translate");
    CMini3D::instanceRestore();
}

TEST_F(Mini3DView, OriginAndInstanceStartFromTheEye)
{
    setCamera(CVector(5, 1, 2), CEulerAngles(0.2f, 0.4f, 0.0f));
    const CMatrix r = rotation(0.3f, -0.2f, 0.1f);
    const CVector origin(7, -2, 30);
    CMini3D::translate(CVector(100, 100, 100));   // replaced, not stacked on
    // The index is 1 although translate had already pushed an instance, so this call goes back to
    // entry 0 before it pushes its own.
    CMini3D::setOriginAndInstance(origin, r);
    EXPECT_EQ(1, CMini3D::iptr);
    // A copy, not a pointer: the instance pushed below reuses the same stack entry, and a pointer
    // would compare that entry with itself.
    ViewStackEntry viaOriginAndInstance = *CMini3D::vptr;
    CMini3D::instanceRestore();
    // setCamera left the origin at zero, so an ordinary instance at the same position and rotation
    // must give the same matrices.
    CMini3D::instance(r, origin);
    for (int i = 0; i < 16; i++) {
        EXPECT_NEAR(viaOriginAndInstance.matrix[i], CMini3D::vptr->matrix[i], 1e-5f) << i;
        EXPECT_NEAR(viaOriginAndInstance.unscaledMatrix[i], CMini3D::vptr->unscaledMatrix[i], 1e-5f) << i;
    }
}

TEST_F(Mini3DView, OriginIsRelativeToTheEyeLastSet)
{
    CMini3D::setViewPosition(CVector(10, 0, 0));
    // The entry keeps the offset from origin to eye: 10 - 4 = 6.
    CMini3D::setOrigin(CVector(4, 0, 0));
    expectNear(CVector(6, 0, 0), CMini3D::getViewVector(), 0, "eye from the origin");
    // A new eye reaches the entry only with the next origin.
    CMini3D::setViewPosition(CVector(20, 0, 0));
    // The origin is worked out as the eye less the stored offset. With the new eye and the old
    // offset that is 20 - 6 = 14, until setOrigin stores 20 - 4 = 16.
    expectNear(CVector(14, 0, 0), CMini3D::getOrigin(), 0, "origin with the old offset");
    CMini3D::setOrigin(CVector(4, 0, 0));
    expectNear(CVector(16, 0, 0), CMini3D::getViewVector(), 0, "eye from the origin");
    expectNear(CVector(4, 0, 0), CMini3D::getOrigin(), 0, "origin");
    // The model-view the back end loads has no zoom in it.
    CMini3D::setZoomValues(2.0f, 3.0f);
    // With no rotation, elements 0 and 5 hold the x and y scale alone, so the zoom can be read
    // straight from the matrix.
    CMini3D::setViewOrientation(kMatrixIdentity);
    EXPECT_FLOAT_EQ(2.0f, CMini3D::vptr->matrix[0]);
    EXPECT_FLOAT_EQ(3.0f, CMini3D::vptr->matrix[5]);
    EXPECT_FLOAT_EQ(1.0f, CMini3D::vptr->unscaledMatrix[0]);
    EXPECT_FLOAT_EQ(1.0f, CMini3D::vptr->unscaledMatrix[5]);
    // The translation is the negated offset, -16. In the zoomed matrix it is multiplied by the x
    // zoom as well: -16 * 2 = -32.
    EXPECT_FLOAT_EQ(-16.0f, CMini3D::vptr->unscaledMatrix[12]);
    EXPECT_FLOAT_EQ(-32.0f, CMini3D::vptr->matrix[12]);
}

TEST_F(Mini3DView, OrientationAnglesComeBack)
{
    // The pitch is well away from a quarter turn, where different angles can describe the same
    // rotation, so comparing them one by one is valid here.
    const CEulerAngles angles(0.4f, -1.2f, 0.3f);
    CMini3D::setViewOrientation(angles);
    const CEulerAngles back = CMini3D::getViewOrientation();
    EXPECT_NEAR(angles.pitch, back.pitch, 1e-5f);
    EXPECT_NEAR(angles.heading, back.heading, 1e-5f);
    EXPECT_NEAR(angles.bank, back.bank, 1e-5f);
    CMatrix m;
    CMini3D::getViewOrientation(&m);
    EXPECT_TRUE(m.isEqualToWithinTolerance(rotation(0.4f, -1.2f, 0.3f), 1e-5f));
}

TEST_F(Mini3DView, LightDirectionsInTheObjectFrame)
{
    CMini3D::setLightVector(CVector(0, 0, 2), 1);
    EXPECT_TRUE(CMini3D::isLightActive(1));
    expectNear(CVector(0, 0, 1), CMini3D::getLightVector(1), 0, "stored normalised");
    CMini3D::setLightVector(CVector(0, 0, 0), 3);
    EXPECT_FALSE(CMini3D::isLightActive(3));
    EXPECT_EXIT(CMini3D::isLightActive(8), testing::ExitedWithCode(kHostExitFatal),
                "CMini3D::isLightActive - Bad index");
    // An object turned a quarter to the right: the world's +z is its -x.
    CMini3D::instance(CEulerAngles(0, kPiOver2, 0), CVector(5, 0, 0));
    expectNear(CVector(-1, 0, 0), CMini3D::getLightVector(1), 1e-6f, "turned object");
    // An omni light is a position, so the object's own place is taken off first: (5, 0, 2) - (5,
    // 0, 0) = (0, 0, 2), which the turn makes (-2, 0, 0).
    CMini3D::setOmniLight(CVector(5, 0, 2), 10.0f, 1, 1, 1);
    expectNear(CVector(-2, 0, 0), *CMini3D::getOmniPosObjectSpace(), 1e-6f, "omni light");
    CMini3D::instanceRestore();
}

TEST_F(Mini3DView, SoftwareLightingAddsEachLightFacingTheNormal)
{
    CMini3D::setAmbientLight(0.1f, 0.2f, 0.3f);
    // Light vectors point the way the light travels, so a surface is lit when its normal points
    // against them. The normal (0, 0, -1) gets light 0 in full, while light 1 is at right angles
    // to it and adds nothing.
    CMini3D::setLightVector(CVector(0, 0, 1), 0);
    CMini3D::setLightColor(0.5f, 0.25f, 1.0f, 0);
    CMini3D::setLightVector(CVector(0, -1, 0), 1);
    CMini3D::setLightColor(1.0f, 1.0f, 1.0f, 1);
    CMini3D::setOpacity(0.5f);
    const SVertex facing = {0, 0, 0, 0, 0, -1, 0, 0};   // lit by light 0 only
    float out[4];
    CMini3D::lightPoint(&facing, out);
    // The output runs blue, green, red, opacity. Green is 0.2 + 0.25 = 0.45 and red is 0.1 + 0.5 =
    // 0.6.
    EXPECT_FLOAT_EQ(1.0f, out[0]);   // 0.3 + 1.0, limited
    EXPECT_FLOAT_EQ(0.45f, out[1]);
    EXPECT_FLOAT_EQ(0.6f, out[2]);
    EXPECT_FLOAT_EQ(0.5f, out[3]);
    const SVertex up = {0, 0, 0, 0, 1, 0, 0, 0};   // lit by light 1 only
    CMini3D::lightPoint(&up, out);
    EXPECT_FLOAT_EQ(1.0f, out[0]);
    EXPECT_FLOAT_EQ(1.0f, out[1]);
    EXPECT_FLOAT_EQ(1.0f, out[2]);
}

TEST_F(Mini3DView, ColoursAndFogKeepTheirPackedForms)
{
    // Opacity is limited to the range 0 to 1 before it is packed, and it changes just the top byte
    // of the colour.
    CMini3D::setOpacity(1.5f);
    EXPECT_EQ(1.0f, CMini3D::constantColorA);
    EXPECT_EQ(255, gOpacity);
    CMini3D::setOpacity(-1.0f);
    EXPECT_EQ(0.0f, CMini3D::constantColorA);
    EXPECT_EQ(0x00FFFFFFu, CMini3D::constantColorARGB);

    CMini3D::setARGB(0x80FFFFFFu);
    // setRGB replaces the lower three bytes and keeps the opacity of 0x80 that setARGB stored.
    CMini3D::setRGB(0xFF0000u);
    EXPECT_EQ(0x80FF0000u, CMini3D::constantColorARGB);
    EXPECT_EQ(128, gOpacity);
    EXPECT_EQ(0xFF0000u, scolor);
    CMini3D::setARGB(0.5f, 1.0f, 0.25f, 2.0f);
    // Floats are limited to 1, multiplied by 255 and cut, not rounded: 0.5 gives 127 (7F), 0.25
    // gives 63 (3F) and 2.0 gives 255 (FF).
    EXPECT_EQ(0x7FFF3FFFu, CMini3D::constantColorARGB);

    CMini3D::setFog(255, 128, 0, 100.0f, 1000.0f, 1.0f);
    EXPECT_EQ(0x00FF8000, CMini3D::getFogColor());
    EXPECT_EQ(0x00FF8000u, theFogColor32);
    // The reciprocal of the fog's depth range, 1000 - 100 = 900.
    EXPECT_FLOAT_EQ(1.0f / 900.0f, CMini3D::invFogMaxMin);
    EXPECT_EQ(128, fogGreen);
}

TEST_F(Mini3DView, PolygonFlagsCombineTheSwitches)
{
    struct SCase {
        u32 polyFlag, basePolyFlag;
        int fog, blend, destBlend;
        u32 expected;
    };
    // The two flag words are combined by OR, fog adds 0x08 and blending adds 0x122. The last row
    // is 0x80 + 0x08 + 0x122 = 0x1AA. The destination blend does not enter the flags; it goes to
    // its own global.
    const SCase cases[] = {
        {0xC0, 0x205, 0, 0, 0, 0x2C5},
        {0xC0, 0x205, 1, 0, 0, 0x2CD},
        {0x00, 0x204, 0, 1, 4, 0x326},
        {0x80, 0x000, 1, 1, 2, 0x1AA},
    };
    for (const SCase& c : cases) {
        CMini3D::polyFlag = c.polyFlag;
        CMini3D::basePolyFlag = c.basePolyFlag;
        CMini3D::fogFlag = c.fog;
        CMini3D::blendFlag = c.blend;
        CMini3D::destBlendFlag = c.destBlend;
        // Not zero, so that the check below proves setupFlags clears it.
        gPolyMRGLFlag = 5;
        CMini3D::setupFlags();
        EXPECT_EQ(c.expected, gPolyFlag) << std::hex << c.polyFlag;
        EXPECT_EQ(c.destBlend, gDestBlendFunction);
        EXPECT_EQ(0u, gPolyMRGLFlag);
    }
    CMini3D::fogFlag = CMini3D::blendFlag = CMini3D::destBlendFlag = 0;
}

TEST_F(Mini3DView, BonePaletteIsMovedByThePivotsAndHeldToItsSize)
{
    CXForm xforms[2];
    xforms[0].setupLocalToParent(CVector(1, 2, 3), CEulerAngles(0, kPiOver2, 0));
    xforms[1].identity();
    const CVector pivots[2] = {CVector(1, 0, 0), CVector(0, 0, 0)};
    struct {
        SBonePalette palette;
    } table = {{3, {0, 1, 7}}};
    CMini3D::setBoneMatrixPalette(xforms, 2, &table.palette, pivots);
    EXPECT_EQ(3, CMini3D::theBoneCount);
    // Bone 0 maps the pivot (1, 0, 0) to its own position.
    const CWiiBoneXForm& b = CMini3D::theBoneList[0];
    const float p[3] = {1, 0, 0};
    for (int r = 0; r < 3; r++) {
        const float moved = b.m[r][0] * p[0] + b.m[r][1] * p[1] + b.m[r][2] * p[2] + b.m[r][3];
        EXPECT_NEAR(r == 0 ? 1.0f : (r == 1 ? 2.0f : 3.0f), moved, 1e-6f) << r;
    }
    // A bone beyond the transforms given is the identity.
    EXPECT_EQ(1.0f, CMini3D::theBoneList[2].m[1][1]);
    EXPECT_EQ(0.0f, CMini3D::theBoneList[2].m[0][3]);
    // The caller's array is kept by pointer and not copied, so it has to stay alive for as long as
    // the list is used.
    EXPECT_EQ(xforms, CMini3D::kludgeBoneList);
    EXPECT_EQ(2, CMini3D::kludgeBoneCount);

    table.palette.count = 250;
    CMini3D::setBoneMatrixPalette(xforms, 2, &table.palette, pivots);
    EXPECT_EQ(SBonePalette::kMaxBones, CMini3D::theBoneCount) << "a palette holds 128 bones";
    CMini3D::setBoneMatrixPalette(nullptr, 0, nullptr, nullptr);
    // A null palette clears the palette pointer but leaves the count at its last value, so the
    // count alone does not tell whether a palette is set.
    EXPECT_EQ(SBonePalette::kMaxBones, CMini3D::theBoneCount);
    EXPECT_EQ(nullptr, CMini3D::kludgeBonePalette);
}

TEST_F(Mini3DView, TheMutexActsOnlyInThreadSafeMode)
{
    EXPECT_FALSE(CMini3D::lockMutex());
    EXPECT_TRUE(CMini3D::isOkToRender());
    CMini3D::threadSafeMode = true;
    EXPECT_TRUE(CMini3D::lockMutex());
    // The same thread may lock twice, and each lock needs its own unlock: after the first one
    // rendering is still refused, after the second it is allowed.
    EXPECT_TRUE(CMini3D::lockMutex());
    CMini3D::currentOwnerThread = nullptr;   // as if handed on
    CMini3D::unlockMutex();
    EXPECT_FALSE(CMini3D::isOkToRender());
    CMini3D::unlockMutex();
    EXPECT_TRUE(CMini3D::isOkToRender());
    // Switched off after both unlocks, since the mutex calls act just while the mode is on.
    CMini3D::threadSafeMode = false;
}

}   // namespace
