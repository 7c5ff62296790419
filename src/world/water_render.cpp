// Drawing the global water without shaders: a fake reflection texture (the
// mirrored sky and a vertically smeared copy of the last frame), then a
// 31 x 31 window of patches round the camera whose detail falls with
// distance, each vertex carrying the animated height, a shading normal, a
// Fresnel alpha and coordinates into the reflection texture, and a flat ring
// with the same texture out to the horizon.
#include <math.h>
#include <string.h>

#include "core/math/dirmat.h"
#include "core/memory/flib.h"
#include "core/memory/profile.h"
#include "platform/gx/apidll_table.h"
#include "platform/gx/render_texture_sizes.h"
#include "render/resources/chudpoly.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "render/scene/render_switches.h"
#include "world/portal_set.h"
#include "world/skybox.h"
#include "world/water.h"

// Turns the stored wave animation into triangles for one view and keeps the culling heights in
// step with what is drawn. render() runs a fixed chain: texture 0 is filled with the reflection,
// the window is centred on the camera, its patches are classified, and then the patches and the
// ring are drawn. The steps share state through the CMini3D globals and the members placeWindow()
// writes, so each relies on the camera and window the earlier ones left. renderOverSkyBox() and
// renderPlane() form a separate path that needs neither the window nor the animation frames.
extern ProfileTag gTagWaterRender, gTagWaterPatch1, gTagWaterPatch2;

namespace {

// sqrt(x) from the float's bits: half the exponent, kept cheap for the
// hundreds of thousands of vertices a frame.
float approximateSqrt(float x)
{
    // Shifting the whole bit pattern right halves the exponent but also halves its bias, which
    // kSqrShift has to make up for. The result is approximate, so values computed from it can land
    // slightly outside their exact range. x must not be negative.
    s32 bits;
    memcpy(&bits, &x, 4);
    bits = (bits >> 1) + kSqrShift;
    float r;
    memcpy(&r, &bits, 4);
    return r;
}

int cellOf(float v)
{
    // The cast truncates toward zero, so without the extra step down -1.0 and 1.0 would share cell
    // 0; here -1.0 gives cell -1.
    const int c = (int)(v / 2.5f);
    return v < 0.0f ? c - 1 : c;
}

int patchOf(int cell)
{
    // Integer division also truncates toward zero: cell 40 gives patch 2, while cell -1 gives 0
    // and is moved down to patch -1.
    const int p = cell / CWater::kCellsPerPatch;
    return cell < 0 ? p - 1 : p;
}

// The Fresnel reflectance of a ray meeting the surface at cosine c, for a
// relative index squared of 1.7768888.
float fresnel(float c, float g)
{
    // g must be sqrt(1.7768888 + c * c - 1). Looking straight down, c = 1 and g is about 1.333,
    // which gives about 0.02; at a grazing c = 0 the first factor is 0.5 and the second 2, which
    // gives 1, a full reflection.
    const float a = (g - c) * (g - c) / (2.0f * (g + c) * (g + c));
    const float top = c * (g + c) - 1.0f, bottom = c * (g - c) + 1.0f;
    return a * (1.0f + top * top / (bottom * bottom));
}

int renderTextureWidth(int texture)
{
    // A texture index at or past the configured count has no size entry, so 256 is used instead of
    // reading beyond the table.
    return gSpecialTextures.userTextureCount > texture ? gSpecialTextures.userTextureSize[texture][0] : 256;
}

int renderTextureHeight(int texture)
{
    return gSpecialTextures.userTextureCount > texture ? gSpecialTextures.userTextureSize[texture][1] : 256;
}

}   // namespace

// The view reflected in the plane y = height: the mirrored eye, and every
// axis with its y negated (the opposite handedness).
void setMirrorView(CVector& position, CMatrix& orientation, float height)
{
    // With the plane at 10, an eye at 14 is mirrored to 2 * 10 - 14 = 6. This changes the global
    // view, so the caller has to put the scene's camera back afterwards.
    CMini3D::setViewPosition(CVector(position.x, 2.0f * height - position.y, position.z));
    CMatrix mirrored = orientation;
    mirrored.m[3] = -mirrored.m[3];
    mirrored.m[4] = -mirrored.m[4];
    mirrored.m[5] = -mirrored.m[5];
    CMini3D::setViewOrientation(mirrored);
}

// The extremes start from 0, so the still height itself is inside the range even if the samples
// all lie on one side of it. Example: still height 0, eye at 100, waves from -3 to 4. The ring
// offset -100 is clamped to -20, so the result is -21 to 5. The clamp must match the one in
// renderWaterWii(), or canBeSeen() would judge heights that are not drawn.
void CWater::drawnHeights(float eyeY, float* lowest, float* highest) const
{
    const float h = stillHeight;
    const float a = pcMult * lowestSample, b = pcMult * highestSample;
    float ring = h - eyeY;
    ring = ring < -20.0f ? -20.0f : ring > 20.0f ? 20.0f : ring;
    const float reach[3] = {a, b, ring};
    float lo = 0.0f, hi = 0.0f;
    for (float v : reach) {
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    // A unit of slack for the rounding of the vertices' heights.
    *lowest = h + lo - 1.0f;
    *highest = h + hi + 1.0f;
}

bool CWater::canBeSeen(const CDisplayListScene& scene) const
{
    // Without rooms there is nothing to test against, so the water counts as visible.
    if (gPortalSet->getRoomCount() == 0)
        return true;
    float lo, hi;
    drawnHeights(scene.position.y, &lo, &hi);
    for (int i = 0; i < scene.visibleRoomCount; i++) {
        const int r = scene.visibleRoomList[i];
        if (r < 0 || r >= gPortalSet->getRoomCount())
            continue;
        const CRoom& room = *gPortalSet->getRoom(r);
        // A box whose minimum lies above its maximum is treated as empty. A surface wholly below
        // the floor cannot show in the room, with or without a sky.
        if (room.box.min.y > room.box.max.y || hi < room.box.min.y)
            continue;
        // Under the sky the surface reaches the horizon; in a closed room
        // only the part inside the room can be seen.
        CBoundingBox3D part;
        if (room.sky) {
            const float far = 1.0e6f;
            part = CBoundingBox3D(CVector(scene.position.x - far, lo, scene.position.z - far),
                                  CVector(scene.position.x + far, hi, scene.position.z + far));
        } else {
            if (lo > room.box.max.y)
                continue;
            // Clips the surface's height range to the room: a room from 0 to 10 with a surface
            // from -1 to 3 tests the slab from 0 to 3.
            part = CBoundingBox3D(CVector(room.box.min.x, lo > room.box.min.y ? lo : room.box.min.y, room.box.min.z),
                                  CVector(room.box.max.x, hi < room.box.max.y ? hi : room.box.max.y, room.box.max.z));
        }
        // A negative class means the box is outside the view volume. One room that passes is
        // enough.
        if (scene.frustumVolume.classifyBox(part) >= 0)
            return true;
    }
    return false;
}

void CWater::render(CDisplayList& list, CDisplayListScene* scene)
{
    if (!gRenderGlobalWater || CMini3D::renderToTextureFlag || CMini3D::inCubeMapRender ||
        CMini3D::inShadowMapRender || CMini3D::inShadowCubeRender)
        return;
    // Needs both the animation and the index patterns; sample() and the patch drawing read them
    // without checks of their own.
    if (!precomp || frameCount <= 0 || !pat[0])
        return;
    PROFILE_ENTER(gTagWaterRender);
    // These copies are taken before setDefaultMaterialStates() overwrites the values, and are
    // written back at the end.
    const int fillMode = CMini3D::fillMode, lighting = CMini3D::useLighting, fog = CMini3D::fogFlag;
    const int blend = CMini3D::blendFlag, dest = CMini3D::destBlendFlag, src = CMini3D::srcBlend;
    const u32 colour = CMini3D::constantColorARGB;
    const int mtb = CMini3D::mtb;
    CMini3D::setDefaultMaterialStates();

    // Must come before the window is classified: it renders with other views and ends by restoring
    // the scene's camera, which returnCode() and the projection in renderWaterWii() then use.
    setupFakeReflectionRenderTexture(list, scene);
    placeWindow(scene->position);
    CMini3D::setOrigin(kZeroVector);
    // The 961 entries are static rather than on the stack, so calls share one array.
    // buildPatchWindow() rewrites every entry, so nothing carries over from the last frame.
    static SPatchInfo window[kWindowPatches * kWindowPatches];
    buildPatchWindow(scene->position, window);
    renderWaterWii(window);

    // The defaults go first, because they would otherwise overwrite the saved values restored
    // below.
    CMini3D::setDefaultMaterialStates();
    CMini3D::setMultiTextureBlend(mtb);
    CMini3D::setARGB(colour);
    CMini3D::setSrcBlend((ESourceBlend)src);
    CMini3D::setDestBlend(dest);
    CMini3D::blendFlag = blend;
    CMini3D::fogFlag = fog;
    CMini3D::setLightEnable(lighting);
    CMini3D::setFillMode((EFillMode)fillMode);
    PROFILE_EXIT(gTagWaterRender);
}

void CWater::placeWindow(const CVector& eye)
{
    cameraCellX = cellOf(eye.x);
    cameraCellZ = cellOf(eye.z);
    // The camera's patch becomes the middle one of 31. An eye at x = 100 is in cell 40 and patch
    // 2, so the window starts at patch -13 and ends at 17.
    firstPatchX = patchOf(cameraCellX) - kWindowPatches / 2;
    firstPatchZ = patchOf(cameraCellZ) - kWindowPatches / 2;
}

void CWater::buildPatchWindow(const CVector& eye, SPatchInfo* window) const
{
    const float h = stillHeight;
    const float size = 2.5f * (float)kCellsPerPatch;
    for (int r = 0; r < kWindowPatches; r++) {
        for (int c = 0; c < kWindowPatches; c++) {
            SPatchInfo& p = window[r * kWindowPatches + c];
            const float x0 = size * (firstPatchX + c), z0 = size * (firstPatchZ + r);
            const float corners[4][3] = {{x0 + size, h, z0}, {x0 + size, h, z0 + size}, {x0, h, z0 + size}, {x0, h, z0}};
            // Starts with all bits set and ANDs the corners' codes. A bit that survives is shared
            // by all four corners, so the patch lies wholly beyond one limit of the view; corners
            // outside different limits leave 0 and the patch is kept.
            int code = -1;
            for (const float* corner : corners)
                code &= CMini3D::returnCode(corner);
            p.mask = 0;
            if (code) {
                p.visible = 0;
                // Hidden patches take the finest level. As only the finer side of a border gets a
                // mask bit, a visible patch is never stitched to a neighbour that is not drawn.
                p.level = kLevels - 1;
            } else {
                p.visible = 1;
                const float dy = h - eye.y, dx = x0 + size * 0.5f - eye.x, dz = z0 + size * 0.5f - eye.z;
                const float d2 = dy * dy + dx * dx + dz * dz;
                int level = 0;
                // Tries the finest level first and stops at the first limit the squared distance
                // is under. Past all of them the patch stays at level 0, its coarsest form;
                // lodLevel[0] is not consulted.
                for (int l = kLevels - 1; l >= 1; l--) {
                    if (d2 < lodLevel[l]) {
                        level = l;
                        break;
                    }
                }
                p.level = level;
            }
            // The finer side of every change of level is stitched.
            if (r > 0) {
                // The patch above was classified in the previous row, so each shared border is
                // compared once, when its second patch is reached. That is why the earlier patch's
                // mask may still change here: if it has level 3 and this one 2, it gains
                // kEdgeLastRow.
                SPatchInfo& above = window[(r - 1) * kWindowPatches + c];
                if (above.level > p.level)
                    above.mask |= kEdgeLastRow;
                else if (above.level < p.level)
                    p.mask |= kEdgeFirstRow;
            }
            if (c > 0) {
                SPatchInfo& left = window[r * kWindowPatches + c - 1];
                if (left.level > p.level)
                    left.mask |= kEdgeLastColumn;
                else if (left.level < p.level)
                    p.mask |= kEdgeFirstColumn;
            }
        }
    }
}

void CWater::setupFakeReflectionRenderTexture(CDisplayList&, CDisplayListScene* scene)
{
    float x1, y1, x2, y2;
    // Read before the render target changes the window; the smear needs the on-screen rectangle to
    // pick its part of the last frame.
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    const float h = stillHeight;
    // Stays -1 when the eye is below the surface, there is no sky box, or no visible room has a
    // sky. The texture is then cleared to mid grey instead. Otherwise the first visible room with
    // a sky decides the layer.
    int skyLayer = -1;
    if (scene->position.y >= h && gSkyBox && !gSkyBox->isEmpty()) {
        for (int i = 0; i < gPortalSet->visibleRoomCount; i++) {
            const CRoom* room = gPortalSet->getRoom(gPortalSet->visibleRooms[i]);
            if (room->sky) {
                skyLayer = room->skyLayer;
                break;
            }
        }
    }
    const float w = (float)renderTextureWidth(0), h0 = (float)renderTextureHeight(0);
    // Closes the scene the caller has open, since each texture pass opens and closes its own.
    // renderWaterWii() begins the next one.
    CMini3D::endScene();
    CMini3D::beginRenderToTexture(0, 0);
    CMini3D::setWindow(0.0f, 0.0f, w, h0);
    CMini3D::beginScene();
    if (skyLayer >= 0) {
        // Mirroring reverses the winding of the sky's triangles, so the cull mode is changed for
        // this draw and set to 0 afterwards.
        CMini3D::setCullMode(1);
        CVector eye = scene->position;
        CMatrix orientation = scene->orientation;
        setMirrorView(eye, orientation, h);
        CMini3D::setARGB(0xFF000000u);
        CMini3D::clear(25);
        CMini3D::setARGB(0xFFFFFFFFu);
        gSkyBox->draw(skyLayer);
        CMini3D::setCullMode(0);
    } else {
        CMini3D::setARGB(0xFF7F7F7Fu);
        CMini3D::clear(25);
    }
    CMini3D::endScene();
    CMini3D::endRenderToTexture();

    // The smear: last frame's picture squeezed into the texture at half
    // strength, then added eight times a few pixels lower each.
    CMini3D::beginRenderToTexture(0, 2);
    CMini3D::setWindow(0.0f, 0.0f, w, h0);
    CMini3D::beginScene();
    const u32 polyFlag = CMini3D::polyFlag;
    // Not restored in this method; render() puts back its own saved copy. polyFlag is restored
    // below.
    CMini3D::blendFlag = 1;
    CMini3D::polyFlag = 0;
    CHUDPoly poly;
    poly.x = 0.0f;
    poly.y = 0.0f;
    poly.width = w;
    poly.height = h0;
    // Converts the window's pixel rectangle to texture coordinates: a window covering the full
    // PIXX by PIXY gives 0 to 1.
    poly.u0 = x1 / PIXX;
    poly.v0 = y1 / PIXY;
    poly.u1 = x2 / PIXX;
    poly.v1 = y2 / PIXY;
    poly.renderTexture = 2;
    poly.renderTextureStage = 0;
    poly.colour = 0x7F555555;
    poly.draw(ePolyBlendAlpha, 3);
    // Each added copy is weak, 21 of 255, and eight of them sum to 168 where they overlap. Their
    // offsets run from 0 to 49 pixels, so a bright spot at row 100 trails down to row 149.
    poly.colour = 0xFF151515;
    for (int i = 0; i < 8; i++) {
        poly.y = 7.0f * i;
        poly.draw(ePolyBlendAdd, 3);
    }
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
    CMini3D::polyFlag = polyFlag;
    scene->setCameraToMini3D();
}

void CWater::renderWaterWii(SPatchInfo* window)
{
    const float h = stillHeight;
    CMini3D::setLightColor(1.0f, 1.0f, 1.0f, 0);
    CMini3D::setLightVector(level.lightDirection, 0);
    // Blacks out the other seven lights and the ambient term, so lights left over from earlier
    // drawing do not shade the waves.
    for (int i = 1; i < 8; i++) {
        CMini3D::setLightColor(0.0f, 0.0f, 0.0f, i);
        CMini3D::setLightVector(kZeroVector, i);
    }
    CMini3D::setAmbientLight(0.0f, 0.0f, 0.0f);
    CMini3D::setLightEnable(1);
    CMini3D::setSrcBlend((ESourceBlend)0);
    CMini3D::setDestBlend(0);
    const int blend = CMini3D::blendFlag;
    CMini3D::blendFlag = 1;
    const int cull = CMini3D::cullMode;
    CMini3D::setCullMode(2);
    const u32 polyFlag = CMini3D::polyFlag;
    CMini3D::polyFlag = 0xC0;
    const u32 colour = CMini3D::constantColorARGB;
    CMini3D::setARGB(0xFFFFFFFFu);
    const float alpha = CMini3D::constantColorA;
    CMini3D::setOpacity(level.opacity);
    CMini3D::fogFlag = 1;
    gPortalSet->applyFog();
    CMini3D::beginScene();
    CMini3D::selectRenderTexture(0, 0);
    CMini3D::setTextureClamp(3, 0);
    const int mtb = CMini3D::mtb;
    CMini3D::setMultiTextureBlend(23);

    // Serves the reflection lookup below. A ray that reaches height h + 2 after reflecting appears
    // to come from its mirror image at h - 2, and k is how far along the line from that image to
    // the eye the still plane is crossed. For an eye 8 above the water, k = -2 / (-8 - 2) = 0.2.
    const float k = -2.0f / ((h - CMini3D::vy) - 2.0f);
    const u32 rgb = level.colour & 0x00FFFFFF;
    const CVector eye(CMini3D::vx, CMini3D::vy, CMini3D::vz);
    const float* m = CMini3D::vptr->matrix;
    SVertexBasis* vertices = (SVertexBasis*)CMini3D::tempVertexBuffer;
    for (int r = 0; r < kWindowPatches; r++) {
        for (int c = 0; c < kWindowPatches; c++) {
            const SPatchInfo& info = window[r * kWindowPatches + c];
            if (!info.visible)
                continue;
            const SWaterPatch& pattern = pat[info.level][info.mask];
            if (pattern.triangleCount <= 0)
                continue;
            // Marks the outer border of the whole window, unlike info.mask, which marks borders
            // between detail levels. A corner patch gets both a row and a column bit.
            const int edge = (r == 0 ? kEdgeFirstRow : r == kWindowPatches - 1 ? kEdgeLastRow : 0) |
                             (c == 0 ? kEdgeFirstColumn : c == kWindowPatches - 1 ? kEdgeLastColumn : 0);
            // Level 2 gives 4 cells a side, a step of 4 grid cells and 5 vertices a row, 25 in
            // all; level 4 gives 17 a row and 289 in all. Vertices are stored row by row along z,
            // the layout the edge flattening below indexes by.
            const int n = 1 << info.level, step = kCellsPerPatch / n, stride = n + 1;
            const int px = firstPatchX + c, pz = firstPatchZ + r;
            PROFILE_ENTER(gTagWaterPatch1);
            int count = 0;
            for (int zo = 0; zo <= kCellsPerPatch; zo += step) {
                for (int xo = 0; xo <= kCellsPerPatch; xo += step) {
                    const int X = kCellsPerPatch * px + xo, Z = kCellsPerPatch * pz + zo;
                    const int s = sample(X, Z);
                    const CVector P(2.5f * X, h + pcMult * s, 2.5f * Z);
                    const float dx = (float)(X - cameraCellX), dz = (float)(Z - cameraCellZ);
                    // Squared distance from the camera's cell relative to 256 cells, or 640 units.
                    // The slopes fade as it grows and are gone at 1: at 128 cells rho is 0.25 and
                    // the slope keeps 0.75 of its strength.
                    const float rho = (dx * dx + dz * dz) / 65536.0f;
                    CVector N(0.0f, 1.0f, 0.0f);
                    if (rho <= 1.0f) {
                        const float f = 1.0f - rho;
                        const float nx = f * pcMult * (sample(X - 1, Z) - sample(X + 1, Z));
                        const float nz = f * pcMult * (sample(X, Z - 1) - sample(X, Z + 1));
                        // The height differences span two cells, 2 * 2.5 = 5 units, hence the y of
                        // 5: this is the surface normal before it is scaled to unit length.
                        N = CVector(nx, 5.0f, nz) * (1.0f / approximateSqrt(nx * nx + 25.0f + nz * nz));
                    }
                    CVector V = eye - P;
                    V = V * (1.0f / approximateSqrt(V.lengthSq()));
                    float cs = N.x * V.x + N.y * V.y + N.z * V.z;
                    if (cs < 0.0f)
                        cs = -cs;
                    CVector R = N * (2.0f * cs) - V;
                    // Keeps the reflected ray rising, so that the division by R.y below stays
                    // finite.
                    if (R.y <= 0.0f)
                        R.y = 1e-05f;
                    const float g = approximateSqrt(1.7768888f + cs * cs - 1.0f);
                    const float F = fresnel(cs, g);
                    // Follows the reflected ray to the plane 2 units above the still height, then
                    // slides that point toward the eye by k to find where the reflection appears
                    // on the still surface.
                    const float t = ((h + 2.0f) - P.y) / R.y;
                    const float ax = P.x + R.x * t, az = P.z + R.z * t;
                    const float qx = ax + (CMini3D::vx - ax) * k, qz = az + (CMini3D::vz - az) * k;
                    const float X1 = qx * m[0] + h * m[4] + qz * m[8] + m[12];
                    const float Y1 = qx * m[1] + h * m[5] + qz * m[9] + m[13];
                    float W1 = qx * m[2] + h * m[6] + qz * m[10] + m[14];
                    // Points beside or behind the eye have a tiny or negative depth; the limit of
                    // 1 avoids dividing by zero and flipping the coordinates.
                    if (W1 < 1.0f)
                        W1 = 1.0f;
                    SVertexBasis& v = vertices[count++];
                    v.x = P.x;
                    v.y = P.y;
                    v.z = P.z;
                    v.nx = N.x;
                    v.ny = N.y;
                    v.nz = N.z;
                    v.u = 0.5f + 0.5f * X1 / W1;
                    v.v = 0.5f - 0.375f * Y1 / W1;
                    const float fa = 255.0f * F;
                    // The reflectance becomes the alpha byte above the water's colour. It is
                    // clamped first because the approximate roots can push it past 1, and a value
                    // over 255 would lose its high bits in the shift.
                    v.color = (u32)(fa > 255.0f ? 255.0f : fa < 0.0f ? 0.0f : fa) << 24 | rgb;
                }
            }
            PROFILE_EXIT(gTagWaterPatch1);
            PROFILE_ENTER(gTagWaterPatch2);
            // The window's outer edges lie flat, to meet the ring.
            if (edge & kEdgeFirstRow) {
                // Opposite edges exclude each other because a patch cannot be in the first and
                // last row at once; rows and columns are handled separately so that corners get
                // both. Only y changes: normals and texture coordinates keep their animated
                // values.
                for (int i = 0; i < stride; i++)
                    vertices[i].y = h;
            } else if (edge & kEdgeLastRow) {
                // The last row starts at n * stride: at level 2 that is vertex 20, and the row
                // runs to 24.
                for (int i = 0; i < stride; i++)
                    vertices[n * stride + i].y = h;
            }
            if (edge & kEdgeLastColumn) {
                for (int i = 0; i < stride; i++)
                    vertices[i * stride + n].y = h;
            } else if (edge & kEdgeFirstColumn) {
                for (int i = 0; i < stride; i++)
                    vertices[i * stride].y = h;
            }
            CMini3D::polyList(vertices, count, pattern.indices, pattern.triangleCount);
            PROFILE_EXIT(gTagWaterPatch2);
        }
    }
    CMini3D::setMultiTextureBlend(mtb);
    float dy = h - CMini3D::vy;
    dy = dy < -20.0f ? -20.0f : dy > 20.0f ? 20.0f : dy;
    // The ring is anchored at the low corner of the camera's patch, so it moves in whole 40-unit
    // steps together with the window. The clamped offset lowers it when the eye is above the water
    // and raises it when below.
    CVector centre(40.0f * (firstPatchX + kWindowPatches / 2), h - 127.98f + dy,
                   40.0f * (firstPatchZ + kWindowPatches / 2));
    // Drawn before the states are restored, because the ring relies on the blending, culling and
    // fog set above.
    renderStillWater(&centre);
    CMini3D::setOpacity(alpha);
    CMini3D::setARGB(colour);
    CMini3D::polyFlag = polyFlag;
    CMini3D::setCullMode(cull);
    CMini3D::blendFlag = blend;
}

void CWater::renderStillWater(CVector* centre)
{
    CMini3D::setOrigin(*centre);
    const u32 colour = CMini3D::constantColorARGB;
    CMini3D::setARGB(0xFF000000u | (level.colour & 0x00FFFFFF));
    const int mtb = CMini3D::mtb;
    CMini3D::setMultiTextureBlend(23);

    // The ring takes its texture coordinates from the view, like the patches.
    const float* o = CMini3D::vm;
    const float zx = CMini3D::zoomX;
    const CVector e(CMini3D::vx, CMini3D::vy, CMini3D::vz);
    float matrix[16] = {o[0] * zx, o[1] * zx, o[2], 0.0f,
                        o[3] * zx, o[4] * zx, o[5], 0.0f,
                        o[6] * zx, o[7] * zx, o[8], 0.0f,
                        0.0f,      0.0f,      0.0f, 1.0f};
    // Completes the view matrix with minus the eye's projection on each column, so that the eye's
    // position maps to the origin.
    for (int col = 0; col < 3; col++)
        matrix[12 + col] = -(e.x * matrix[col] + e.y * matrix[4 + col] + e.z * matrix[8 + col]);
    CMini3D::setWorldToLightMatrix(matrix, nullptr, 1.0f, 1024.0f);
    CMini3D::setOmniLight(kZeroVector, 0.0f, 0xFFFFFFFFu);

    const float d = fabsf(CMini3D::vy - stillHeight);
    // Unlike the patches, the whole ring gets one Fresnel opacity, taken for a point 640 units
    // away, where the patch normals have become flat. The constant also keeps the root above zero
    // when the eye is level with the water, where c = 0 gives full reflection.
    const float c = d / sqrtf(d * d + 640.0f * 640.0f);
    CMini3D::setOpacity(fresnel(c, approximateSqrt(1.7768888f + c * c - 1.0f)));
    CMini3D::selectRenderTexture(0, 0);
    CMini3D::polyFlag = 0x4C0;
    CMini3D::polyList(ringVertices, ringVertexCount, ringIndices, ringTriangleCount);
    // Returns to the flags renderWaterWii() had set, not to a saved value.
    CMini3D::polyFlag = 0xC0;
    CMini3D::setMultiTextureBlend(mtb);
    CMini3D::setARGB(colour);
}

// Draws a square of 2560 units centred under or over the eye. The coordinates start at 0 in its
// corner, so a texture would travel with the camera; a texelSize of 20 repeats it 128 times. It
// overwrites the start of the shared temporary vertex buffer.
void CWater::renderPlane(u32 colour, float heightOffset, float texelSize)
{
    const u32 saved = CMini3D::constantColorARGB;
    CMini3D::setARGB(0xFFFFFFFFu);
    CMini3D::setOrigin(kZeroVector);
    // The square surrounds the eye, so part of it lies behind the view and has to be cut off.
    CMini3D::enableClipping();
    const float x0 = CMini3D::vx - 1280.0f, x1 = CMini3D::vx + 1280.0f;
    const float z0 = CMini3D::vz - 1280.0f, z1 = CMini3D::vz + 1280.0f;
    const float y = stillHeight + heightOffset;
    const float u = (x1 - x0) / texelSize, v = (z1 - z0) / texelSize;
    const float corners[4][4] = {{x0, z1, 0.0f, v}, {x1, z1, u, v}, {x1, z0, u, 0.0f}, {x0, z0, 0.0f, 0.0f}};
    SD3DLVertex* out = (SD3DLVertex*)CMini3D::tempVertexBuffer;
    for (int i = 0; i < 4; i++) {
        out[i].x = corners[i][0];
        out[i].y = y;
        out[i].z = corners[i][1];
        out[i].w = 0.0f;
        out[i].color = colour;
        out[i].specular = 0;
        out[i].u = corners[i][2];
        out[i].v = corners[i][3];
    }
    static const u16 indices[6] = {0, 1, 2, 0, 2, 3};
    CMini3D::polyList(out, 4, indices, 2);
    CMini3D::setARGB(saved);
}

void CWater::renderOverSkyBox()
{
    if (!gRenderGlobalWater)
        return;
    int r, g, b;
    float begin, end, maxValue;
    gPortalSet->getFog(&r, &g, &b, &begin, &end, &maxValue);
    const u32 fogRGB = (u32)(r & 0xFF) << 16 | (u32)(g & 0xFF) << 8 | (u32)(b & 0xFF);
    CMini3D::selectWhiteTexture(0);
    const u32 saved = CMini3D::constantColorARGB;
    CMini3D::setARGB(0xFFFFFFFFu);
    float dy = stillHeight - CMini3D::vy;
    dy = dy < -20.0f ? -20.0f : dy > 20.0f ? 20.0f : dy;
    // Moves the plane away from the eye by half the clamped distance: 6 above the water puts it 3
    // below the still height, and 100 above puts it 10 below, the largest shift.
    const float offset = 0.5f * dy;
    // An eye exactly at the still height takes the underwater branch.
    if (CMini3D::vy > stillHeight) {
        const u32 polyFlag = CMini3D::polyFlag;
        CMini3D::polyFlag = 0;
        renderPlane(0xFF000000u | fogRGB, offset, 20.0f);
        CMini3D::polyFlag = polyFlag;
    } else {
        const int blend = CMini3D::blendFlag, dest = CMini3D::destBlendFlag;
        const u32 polyFlag = CMini3D::polyFlag;
        const int cull = CMini3D::cullMode;
        CMini3D::blendFlag = 1;
        CMini3D::setDestBlend(1);
        CMini3D::polyFlag = 0x80;
        CMini3D::setCullMode(2);
        renderPlane(0xFF000000u, offset, 20.0f);
        CMini3D::setCullMode(cull);
        CMini3D::polyFlag = polyFlag;
        CMini3D::setDestBlend(dest);
        CMini3D::blendFlag = blend;

        // A wall of fog colour across the view at the fog's distance hides
        // what lies under the surface, then the depth starts again.
        const float d = waterFogWallDistance(end, CMini3D::farClip);
        // Scales the half-width and half-height with the distance, so the wall spans the view at
        // whatever depth it is placed.
        const float ax = d * CMini3D::invAspect1, ay = d * CMini3D::invAspect2;
        const float corners[4][2] = {{ax, ay}, {-ax, ay}, {-ax, -ay}, {ax, -ay}};
        SD3DLVertex* out = (SD3DLVertex*)CMini3D::tempVertexBuffer;
        for (int i = 0; i < 4; i++) {
            out[i].x = corners[i][0];
            out[i].y = corners[i][1];
            out[i].z = d;
            out[i].w = 0.0f;
            out[i].color = 0xFF000000u | fogRGB;
            out[i].specular = 0;
            out[i].u = out[i].v = 0.5f;
        }
        static const u16 indices[6] = {3, 2, 1, 3, 1, 0};
        const u32 flag = CMini3D::polyFlag;
        // The wall's corners are in view space; the eye as origin and the view's orientation as
        // instance place them in front of the camera. Both are undone after the draw.
        CMini3D::setOrigin(CVector(CMini3D::vx, CMini3D::vy, CMini3D::vz));
        CMini3D::instance(CMini3D::getViewOrientation(), kZeroVector);
        CMini3D::polyFlag = 0x40;
        CMini3D::polyList(out, 4, indices, 2);
        CMini3D::instanceRestore();
        CMini3D::setOrigin(kZeroVector);
        CMini3D::clear(2);
        CMini3D::polyFlag = flag;
    }
    CMini3D::setARGB(saved);
}
