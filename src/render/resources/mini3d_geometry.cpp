// CMini3D's geometry: polygon, quad and line lists, single lines and the bone
// palette, with the software path that transforms lists when no back end
// takes them.
#include <string.h>

#include <type_traits>

#include "core/math/xform.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/woxiheap.h"
#include "render/resources/mini3d.h"
#include "render/resources/mini3d_internal.h"

namespace {

// Adds one submission to the running totals: a quadList of 8 vertices adds 2 polygons, 8 vertices
// and 1 call. Callers count before they look for a slot, so a list that no back end takes is
// counted too.
void countDraw(int polygons, int vertices)
{
    CMini3D::stats[0] += polygons;
    CMini3D::stats[1] += vertices;
    CMini3D::stats[2] += 1;
}

// Allocates on first need and keeps the block, so later calls return at once. Both list pointers
// start at the same vertex.
void allocVertexList()
{
    if (CMini3D::vertexListAlloc)
        return;
    CMini3D::vertexListAlloc = ourMemAlign(64, CMini3D::kClipVertices * (int)sizeof(STLVertex));
    if (!CMini3D::vertexListAlloc)
        GTFO("CMini3D::allocVertexList - Out of memory!");
    CMini3D::vertexList = CMini3D::vertexListT = (STLVertex*)CMini3D::vertexListAlloc;
}

// Fog rises linearly with view depth and is held between 0 and fogMaxValue. With fogMin 100 and
// invFogMaxMin 0.01, a depth of 150 gives 0.5 and a depth of 80 gives 0.
float fogOf(float z)
{
    if (!CMini3D::fogFlag)
        return 0.0f;
    float f = (z - CMini3D::fogMin) * CMini3D::invFogMaxMin;
    if (f < 0.0f)
        f = 0.0f;
    if (f > CMini3D::fogMaxValue)
        f = CMini3D::fogMaxValue;
    return f;
}

void transformVertex(const SVertex& v, STLVertex* out)
{
    CMini3D::rotatePoint(&v.x, out);
    out->u = v.u;
    out->v = v.v;
    // White stands when lighting is off. The array runs blue, green, red, alpha, as the copies
    // below read it.
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (CMini3D::useLighting)
        CMini3D::lightPoint(&v, colour);
    out->blue = colour[0];
    out->green = colour[1];
    out->red = colour[2];
    out->alpha = colour[3];
    // Reads the view depth that rotatePoint stored in out, so it has to come after that call.
    out->fog = fogOf(out->z);
}

// The vertex brings its own colour, so no lighting is applied. The colour is unpacked with alpha
// in the top byte: 0xFF804020 gives alpha 1, red 128/255, green 64/255 and blue 32/255.
void transformVertex(const SD3DLVertex& v, STLVertex* out)
{
    CMini3D::rotatePoint(&v.x, out);
    out->u = v.u;
    out->v = v.v;
    out->blue = (v.color & 255) / 255.0f;
    out->green = ((v.color >> 8) & 255) / 255.0f;
    out->red = ((v.color >> 16) & 255) / 255.0f;
    out->alpha = (v.color >> 24) / 255.0f;
    out->fog = fogOf(out->z);
}

// Lists no back end takes are transformed into the clip vertex list; this
// console has no software rasteriser to draw them with.
template <class TVertex>
[[noreturn]] void softwareList(const TVertex* v, int vertexCount)
{
    allocVertexList();
    // Checked before the loop, because the clip list has room for kClipVertices entries and no
    // more.
    if (vertexCount > CMini3D::kClipVertices)
        GTFO("CMini3D::polyList - Too many verticies : %d", vertexCount);
    for (int i = 0; i < vertexCount; i++)
        transformVertex(v[i], &CMini3D::vertexList[i]);
    GTFO("CMini3D::polyList - No software rendering available");
}

// Clips an end of a segment outside the side planes toward the other end,
// against the right, left, top and bottom plane in that order.
void clipEnd(STLVertex& p, const STLVertex& q)
{
    // Each test sees p as the previous clip left it, so a point beyond two planes moves twice.
    // With p at x 3, z 1 and q at x 0, z 1, the crossing lies at t = 2/3 and p becomes x 1, z 1.
    if (p.x > p.z)
        CMini3D::rightClip(&p, &q, &p);
    if (p.x < -p.z)
        CMini3D::leftClip(&p, &q, &p);
    if (p.y > p.z)
        CMini3D::topClip(&p, &q, &p);
    if (p.y < -p.z)
        CMini3D::botClip(&p, &q, &p);
}

// A point exactly on a plane counts as inside, which lets a freshly clipped end pass. With a
// negative z no x can satisfy both tests, so a point behind the eye is outside.
bool outsideSides(const STLVertex& p)
{
    return p.x > p.z || p.x < -p.z || p.y > p.z || p.y < -p.z;
}

// Divides by depth, so p.z must be above 0; lineList checks that first. Colour, specular and
// texture coordinates are the source vertex's own, also for an end that clipping has moved.
SD3DTLVertex projectLineEnd(const STLVertex& p, const SD3DLVertex& source)
{
    const float rhw = 1.0f / p.z;
    float sx = CMini3D::screenCenterX + rhw * p.x * CMini3D::screenSizeX;
    float sy = CMini3D::screenCenterY + rhw * p.y * CMini3D::screenSizeY;
    // An end on the right plane projects to centre plus size: with both 320 and winX2 640 that is
    // 640, held to 639.
    if (sx > CMini3D::winX2 - 1.0f)
        sx = CMini3D::winX2 - 1.0f;
    if (sy > CMini3D::winY2 - 1.0f)
        sy = CMini3D::winY2 - 1.0f;
    return SD3DTLVertex{sx, sy, p.z, rhw, source.color, source.specular, source.u, source.v};
}

} // namespace

// ---- Polygon lists --------------------------------------------------------------------------------
// The lists of untransformed vertices: counted, the transform and flags
// sent, then the slot, or the software path where the format has one.
template <class TVertex>
static void submitList(EMini3DTag tag, EMini3DTag submitTag, int (*slot) APIDLL_VERTEX_LIST, const TVertex* v,
                       int vertexCount, const u16* indices, int triangleCount)
{
    SMini3DTimed timed(tag);
    countDraw(triangleCount, vertexCount);
    CMini3D::loadMatrix();
    CMini3D::setupFlags();
    if (APImode && slot) {
        // Nested in the first timer and closed when the slot returns, so the back end's share can
        // be told from the set-up.
        SMini3DTimed submit(submitTag);
        slot(v, vertexCount, indices, triangleCount, (int)gPolyFlag);
    } else if constexpr (std::is_same_v<TVertex, SVertex> || std::is_same_v<TVertex, SD3DLVertex>) {
        // Compiled just for the two formats transformVertex accepts, and does not return. A list
        // of another format without a slot falls through undrawn.
        softwareList(v, vertexCount);
    }
}

void CMini3D::polyList(const SVertex* v, int vertexCount, const u16* indices, int triangleCount)
{
    submitList(eTagPolyListV, eTagAPIpolyListV, pAPIDLLpolyListV, v, vertexCount, indices, triangleCount);
}

void CMini3D::polyList(const SD3DLVertex* v, int vertexCount, const u16* indices, int triangleCount)
{
    submitList(eTagPolyListD3DL, eTagAPIpolyListD3DL, pAPIDLLpolyListD3DL, v, vertexCount, indices, triangleCount);
}

void CMini3D::polyList(const SD3DTLVertex* v, int vertexCount, const u16* indices, int triangleCount)
{
    SMini3DTimed timed(eTagPolyListD3DTL);
    countDraw(triangleCount, vertexCount);
    loadMatrix();
    setupFlags();
    if (!APImode || !pAPIDLLpolyListD3DTL)
        GTFO("CMini3D::polyList - No software rendering available");
    SMini3DTimed submit(eTagAPIpolyListD3DTL);
    // At scale 1 the caller's array goes straight to the slot, with no allocation or copy.
    if (scale2D == 1.0f) {
        pAPIDLLpolyListD3DTL(v, vertexCount, indices, triangleCount, (int)gPolyFlag);
        return;
    }
    // Screen positions follow the 2D scale; the caller's vertices stay as they are.
    SD3DTLVertex* scaled = (SD3DTLVertex*)ourMalloc(vertexCount * (int)sizeof(SD3DTLVertex));
    if (!scaled)
        GTFO("Out of memory");
    memcpy(scaled, v, (size_t)vertexCount * sizeof(SD3DTLVertex));
    for (int i = 0; i < vertexCount; i++) {
        scaled[i].x *= scale2D;
        scaled[i].y *= scale2D;
    }
    pAPIDLLpolyListD3DTL(scaled, vertexCount, indices, triangleCount, (int)gPolyFlag);
    // Freed as soon as the slot returns, so the slot must be done with the vertices by then.
    ourFree(scaled);
}

// Builds its flags here instead of calling setupFlags, and leaves polyFlag itself unchanged:
// polyFlag 1 with blending and fog on goes out as 0x29. Without a slot the list is dropped
// silently.
void CMini3D::polyList(const SBoneVertex* v, int vertexCount, const u16* indices, int triangleCount)
{
    SMini3DTimed timed(eTagPolyListBone);
    loadMatrix();
    int flags = (int)polyFlag;
    if (blendFlag)
        flags |= 0x20;
    if (fogFlag)
        flags |= 8;
    if (APImode && pAPIDLLpolyListBone) {
        SMini3DTimed submit(eTagAPIpolyListBone);
        pAPIDLLpolyListBone(v, vertexCount, indices, triangleCount, flags);
    }
}

void CMini3D::polyList(const SVertexBasis* v, int vertexCount, const u16* indices, int triangleCount)
{
    submitList(eTagPolyListBasis, eTagAPIpolyListBasis, pAPIDLLpolyListBasis, v, vertexCount, indices, triangleCount);
}

// ---- Quads and lines ---------------------------------------------------------------------------------
void CMini3D::quadList(const CVertexDesc* desc, const void* vertices, int vertexCount)
{
    SMini3DTimed timed(eTagQuadList);
    countDraw(vertexCount / 4, vertexCount);
    loadMatrix();
    setupFlags();
    if (APImode && pAPIDLLquadList) {
        SMini3DTimed submit(eTagAPIquadList);
        // The vertices are untyped, so desc must describe their real layout, as boxFill does by
        // pairing kSD3DTLVertexDesc with SD3DTLVertex.
        pAPIDLLquadList(desc, vertices, vertexCount, (int)gPolyFlag);
    }
}

void CMini3D::lineList(const SD3DLVertex* v, int vertexCount, bool strip)
{
    // One vertex makes no segment; leaving here keeps the counters and state untouched.
    if (vertexCount < 2)
        return;
    countDraw(vertexCount / 2, vertexCount);
    loadMatrix();
    setupFlags();
    if (APImode && pAPIDLLlineListD3DL) {
        pAPIDLLlineListD3DL(v, vertexCount, (int)gPolyFlag, strip);
        return;
    }
    // Segment by segment: transformed, clipped against the side planes and
    // sent in screen space.
    STLVertex start = {}, end = {}, previousEnd = {};
    // Four vertices give three segments as a strip (0-1, 1-2, 2-3) and two as a list (0-1, 2-3).
    // The bound also skips an unpaired last vertex of a list.
    for (int i = 0; i < vertexCount - 1; i += strip ? 1 : 2) {
        if (strip && i > 0)
            start = previousEnd;
        else
            rotatePoint(&v[i].x, &start);
        rotatePoint(&v[i + 1].x, &end);
        // Saved before clipping can move end, and before any continue, so the next strip segment
        // starts at the true shared vertex even when this one is skipped.
        previousEnd = end;
        // A common bit puts both ends beyond the same plane: codes 1 and 5 are dropped, while 1
        // and 2 may span the view and go on.
        if (start.clipCode & end.clipCode)
            continue;
        // Unclipped copies, so that end is clipped toward the original start and not the moved
        // one.
        const STLVertex a = start, b = end;
        if (outsideSides(start))
            clipEnd(start, b);
        if (outsideSides(end))
            clipEnd(end, a);
        // Clipping to one plane can leave an end beyond another, as when a segment passes a corner
        // of the view. The depth test is still needed: a point at the eye itself passes
        // outsideSides and would divide by zero.
        if (outsideSides(start) || outsideSides(end) || start.z <= 0.0f || end.z <= 0.0f)
            continue;
        const SD3DTLVertex pair[2] = {projectLineEnd(start, v[i]), projectLineEnd(end, v[i + 1])};
        if (APImode && pAPIDLLlineListD3DTL)
            pAPIDLLlineListD3DTL(pair, 2, (int)gPolyFlag, 0);
    }
}

void CMini3D::line(const CVector& a, const CVector& b)
{
    selectWhiteTexture(0);
    setDefaultMaterialStates();
    SD3DLVertex* v = (SD3DLVertex*)tempVertexBuffer;
    // The colour must be read into the vertices before the constant colour turns white below. The
    // buffer is shared with boxFill, so these vertices last only until its next use.
    v[0] = SD3DLVertex{a.x, a.y, a.z, 0.0f, constantColorARGB, 0, 0.5f, 0.5f};
    v[1] = SD3DLVertex{b.x, b.y, b.z, 0.0f, constantColorARGB, 0, 0.5f, 0.5f};
    const float sa = constantColorA, sr = constantColorR, sg = constantColorG, sb = constantColorB;
    setARGB(1.0f, 1.0f, 1.0f, 1.0f);
    lineList(v, 2, true);
    setARGB(sa, sr, sg, sb);
}

// ---- Bone palette ------------------------------------------------------------------------------------
void CMini3D::setBoneMatrixPalette(const CXForm* xforms, int xformCount, const SBonePalette* palette,
                                   const CVector* pivots)
{
    SMini3DTimed timed(eTagSetBoneMatrixPalette);
    // A null palette leaves theBoneList and theBoneCount as they were; the kludge fields below are
    // still replaced.
    if (palette) {
        // A palette names at most its 128 bones; a bone outside the
        // transforms given gets the identity.
        theBoneCount = palette->count > (u32)SBonePalette::kMaxBones ? SBonePalette::kMaxBones : (int)palette->count;
        for (int k = 0; k < theBoneCount; k++) {
            CWiiBoneXForm& out = theBoneList[k];
            // k is the place in the palette and b the bone: indices 5, 2 put bone 5 in entry 0 and
            // bone 2 in entry 1.
            const u32 b = palette->indices()[k];
            if (!xforms || b >= (u32)xformCount) {
                memset(&out, 0, sizeof(out));
                out.m[0][0] = out.m[1][1] = out.m[2][2] = 1.0f;
                continue;
            }
            const float* x = xforms[b].e;
            const CVector p = pivots ? pivots[b] : CVector(0.0f, 0.0f, 0.0f);
            for (int c = 0; c < 3; c++) {
                // Takes the rotated pivot off the translation, so that the pivot itself lands on
                // the transform's translation. With no rotation, pivot x 2 and translation x 5, t
                // is 3 and the pivot maps to 5.
                const float t = x[12 + c] - (p.x * x[c] + p.y * x[4 + c] + p.z * x[8 + c]);
                // The source keeps its axes in rows of four floats; the output is the transpose,
                // with the translation in the fourth column.
                out.m[c][0] = x[c];
                out.m[c][1] = x[4 + c];
                out.m[c][2] = x[8 + c];
                out.m[c][3] = t;
            }
        }
    }
    // Pointers are kept, not copies, so the caller's transforms and palette must outlive any use
    // of these fields.
    kludgeBoneList = xforms;
    kludgeBoneCount = xformCount;
    kludgeBonePalette = palette;
}

void CMini3D::initVertexDescs()
{
    debugPrintf("initVertexDescs() - skipping for non GEN3\n");
}
