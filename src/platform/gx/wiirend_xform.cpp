// Transforms, viewport, projection and the light and colour values, kept in
// the form GX needs; setRenderStates loads them before each draw.
#include <string.h>

#include "console/mtx.h"
#include "console/vi.h"
#include "platform/gx/wiirend_internal.h"

// Slot 0 holds the current object transform, slot 1 the screen-space one that APIDLLsetViewport
// writes. nrmMatrix holds the matching normal matrices.
float posMatrix[2][3][4];
float nrmMatrix[2][3][4];
float perspectiveProjectionMatrix[4][4];
float orthoProjectionMatrix[4][4];
float screenSpaceOrthoProjectionMatrix[4][4];
float texMat2x4[3][2][4] = {{{1, 0, 0, 0}, {0, 1, 0, 0}}, {{1, 0, 0, 0}, {0, 1, 0, 0}}, {{1, 0, 0, 0}, {0, 1, 0, 0}}};
float texMat3x4[3][4];
float planarTexMat3x4[3][4];
float falloffTexMat2x4[2][4];
bool  reloadMatrices;
float zMin = 1.0f, zMax = 8192.0f;
int   logicalWinX1, logicalWinY1, logicalWinXS, logicalWinYS;
u32   directionalLightsChanged = 0xFF;
float lightR[8], lightG[8], lightB[8];
GXColor ambientLightColor = {128, 128, 128, 255};
GXColor constantColor = {255, 255, 255, 255};
float specularShininess = 128.0f;
float omniRadius, omniLightColorR, omniLightColorG, omniLightColorB;
int   omniLightScaleFactor;

void setIdentity3x4(float m[3][4])
{
    PSMTXIdentity(m);
}

// Normals need the inverse transpose to stay perpendicular to a surface under uneven scaling: a
// matrix that doubles x halves the x of a normal.
void inverseTranspose3x4(const float in[3][4], float out[3][4])
{
    Mtx inverse;
    if (!PSMTXInverse(in, inverse)) {
        // A singular model-view has no normal matrix; keep normals as they are.
        PSMTXIdentity(out);
        return;
    }
    PSMTXTranspose(inverse, out);
}

static float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Clamps before the cast so that the product fits a byte, then truncates: 0.5 gives 127.
static u8 toByte(float v)
{
    return (u8)(255.0f * clamp01(v));
}

// Turns the view entry's matrix, stored in groups of four per column, into the three rows GX
// wants. The z row is negated because GX looks down negative z: a T[14] of 10 becomes -10 in the
// last column. A null view answers 0 and leaves the matrices alone.
int APIDLLsetTransform(const ViewStackEntry* view)
{
    if (!view)
        return 0;
    const float* T = view->unscaledMatrix;
    for (int c = 0; c < 4; c++) {
        posMatrix[0][0][c] = T[c * 4 + 0];
        posMatrix[0][1][c] = T[c * 4 + 1];
        posMatrix[0][2][c] = -T[c * 4 + 2];
    }
    inverseTranspose3x4(posMatrix[0], nrmMatrix[0]);
    GXSetCurrentMtx(GX_PNMTX0);
    directionalLightsChanged = 15;
    return 1;
}

// Maps the window, taken back from pixels to logical units, to -1..1 with the top at 1. With a
// window from 0 to 640, x = 640 gives 2 - 1 = 1. At zMin 1 and zMax 8192, view z -1 gives depth -1
// and -8192 gives 0. It needs a window with width and height, and must run again when the window
// or the depth range changes.
void rebuildScreenSpaceOrtho()
{
    const float l = windowX1 / scaleX;
    const float r = (windowX1 + pixelsX) / scaleX;
    const float t = windowY1 / scaleY;
    const float b = (windowY1 + pixelsY) / scaleY;
    const float A = -zMin / (zMax - zMin);
    float(&m)[4][4] = screenSpaceOrthoProjectionMatrix;
    memset(m, 0, sizeof(m));
    m[0][0] = 2.0f / (r - l);
    m[0][3] = -(r + l) / (r - l);
    m[1][1] = 2.0f / (t - b);
    m[1][3] = -(t + b) / (t - b);
    m[2][2] = A;
    m[2][3] = zMax * A;
    m[3][3] = 1.0f;
}

int APIDLLsetViewport(int x, int y, int w, int h)
{
    logicalWinX1 = x;
    logicalWinY1 = y;
    logicalWinXS = w;
    logicalWinYS = h;
    const int px = (int)(x * scaleX), py = (int)(y * scaleY);
    const int pw = (int)(w * scaleX), ph = (int)(h * scaleY);
    // rebuildScreenSpaceOrtho reads these four, so they must be set before it is called below.
    windowX1 = (float)px;
    windowY1 = (float)py;
    pixelsX = pw;
    pixelsY = ph;
    if (mode.field_rendering && curRenderTextureSlot == -1)
        GXSetViewportJitter((f32)px, (f32)py, (f32)pw, (f32)ph, 0.0f, 1.0f, VIGetNextField());
    else
        GXSetViewport((f32)px, (f32)py, (f32)pw, (f32)ph, 0.0f, 1.0f);
    // The scissor takes unsigned values; a negative one would turn into a huge number, hence the
    // clamp to 0.
    GXSetScissor((u32)(px < 0 ? 0 : px), (u32)(py < 0 ? 0 : py), (u32)(pw < 0 ? 0 : pw), (u32)(ph < 0 ? 0 : ph));
    GXSetScissorBoxOffset(0, 0);
    setIdentity3x4(posMatrix[1]);
    // Screen-space depths are positive, so z is flipped to lie in front of the GX eye.
    posMatrix[1][2][2] = -1.0f;
    inverseTranspose3x4(posMatrix[1], nrmMatrix[1]);
    rebuildScreenSpaceOrtho();
    return 1;
}

// Fills both matrices from the same scales and depth terms but loads only the one projMode
// selects, 1 being orthographic. In perspective, z = -n gives clip z -n over w = n, so -1, and z =
// -f gives 0. n and f must differ.
int APIDLLsetProjection(int projMode, float sx, float sy, float n, float f)
{
    zMin = n;
    zMax = f;
    const float A = -n / (f - n);
    const float B = -(f * n) / (f - n);
    float(&p)[4][4] = perspectiveProjectionMatrix;
    float(&o)[4][4] = orthoProjectionMatrix;
    memset(p, 0, sizeof(p));
    memset(o, 0, sizeof(o));
    p[0][0] = o[0][0] = sx;
    p[1][1] = o[1][1] = sy;
    p[2][2] = o[2][2] = A;
    p[2][3] = o[2][3] = B;
    p[3][2] = -1.0f;
    o[3][3] = 1.0f;
    rebuildScreenSpaceOrtho();
    desiredProjectionMode = projMode == 1;
    if (projMode == 1)
        GXSetProjection(orthoProjectionMatrix, GX_ORTHOGRAPHIC);
    else
        GXSetProjection(perspectiveProjectionMatrix, GX_PERSPECTIVE);
    return 1;
}

int APIDLLsetAmbientLightColor(float r, float g, float b)
{
    ambientLightColor.r = toByte(r);
    ambientLightColor.g = toByte(g);
    ambientLightColor.b = toByte(b);
    return 1;
}

int APIDLLsetConstantColor(float a, float r, float g, float b)
{
    constantColor = GXColor{toByte(r), toByte(g), toByte(b), toByte(a)};
    return 1;
}

// Channels are clamped to 0..1 and the light's bit is set in directionalLightsChanged. An index
// outside 0-7 answers 0 and stores nothing.
int APIDLLsetLightColor(int index, float r, float g, float b)
{
    if (index < 0 || index >= 8)
        return 0;
    lightR[index] = clamp01(r);
    lightG[index] = clamp01(g);
    lightB[index] = clamp01(b);
    directionalLightsChanged |= 1u << index;
    return 1;
}

int APIDLLsetMaxSpecularPower(float power)
{
    if (power != specularShininess) {
        specularShininess = power;
        directionalLightsChanged |= 15;
    }
    return 1;
}

// If a channel exceeds 1, all three are halved to keep the hue, and omniLightScaleFactor records
// it: (1.5, 1, 0.5) is stored as (191.25, 127.5, 63.75) with factor 1. Channels above 2 still
// clamp.
int APIDLLsetOmniLight(float radius, float r, float g, float b)
{
    if (r > 1.0f || g > 1.0f || b > 1.0f) {
        omniLightScaleFactor = 1;
        r *= 0.5f;
        g *= 0.5f;
        b *= 0.5f;
    } else {
        omniLightScaleFactor = 0;
    }
    omniRadius = radius;
    omniLightColorR = 255.0f * clamp01(r);
    omniLightColorG = 255.0f * clamp01(g);
    omniLightColorB = 255.0f * clamp01(b);
    return 1;
}
