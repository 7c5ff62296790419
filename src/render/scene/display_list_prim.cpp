/*
 * Turns debug and overlay shape records into display list nodes and draws them when the list calls
 * back. A record gets its defaults, the caller changes what it needs, and the add methods choose a
 * callback and a copy size by the record's kind. The node holds a copy, so the caller's record may
 * go away at once; at draw time the callback casts the node's data back to the record type. The
 * kind is the only link between the two ends, so the enum order, the tables and the record types
 * must agree. CMini3D's drawing state is global, so callbacks put back the colour, polygon flag
 * and blend flag they change.
 */
#include "render/scene/display_list_prim.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "core/memory/gtfo.h"
#include "core/text/text_font.h"
#include "platform/gx/vertex_formats.h"
#include "render/resources/mini3d.h"
#include "render/resources/mini3d_vertex.h"
#include "render/resources/texture_cache.h"
#include "render/scene/display_list.h"
#include "render/scene/editor_tools.h"

// ---- Defaults ----------------------------------------------------------------------------------

static void copyText(char* to, const char* from)
{
    size_t n = from ? strlen(from) : 0;
    if (n > kDisplayListPrimMaxText)
        n = kDisplayListPrimMaxText;
    // The test keeps a null source away from memcpy, which must not get one even for zero bytes.
    if (n)
        memcpy(to, from, n);
    to[n] = 0;
}

// Only the first byte of the text is cleared. That is enough, because adding the record copies it
// only as far as the text's end.
void CDisplayListPrim_Text2D::setDefaults()
{
    kind = eDLPrimText2D;
    font = gEdFont;
    colour = 0xFFFFFFFFu;
    shadowColour = 0;
    x = y = 0;
    text[0] = 0;
}
void CDisplayListPrim_Text2D::setText(const char* t) { copyText(text, t); }

void CDisplayListPrim_Text3DPos::setDefaults()
{
    kind = eDLPrimText3DPos;
    font = gEdFont;
    colour = 0xFFFFFFFFu;
    shadowColour = 0;
    // The offsets are in screen units and are added after the position has been projected.
    xOffset = yOffset = 0.0f;
    background = false;
    position = CVector(0.0f, 0.0f, 0.0f);
    text[0] = 0;
}
void CDisplayListPrim_Text3DPos::setText(const char* t) { copyText(text, t); }

void CDisplayListPrim_BoxOutline2D::setDefaults()
{
    kind = eDLPrimBoxOutline2D;
    x1 = y1 = x2 = y2 = 0;
    colour = 0xFFFFFFFFu;
}

// The defaults give an empty horizontal bar over the range 0 to 1: white outline, black
// background, green bar, all with full alpha.
void CDisplayListPrim_Gauge2D::setDefaults()
{
    kind = eDLPrimGauge2D;
    x1 = y1 = x2 = y2 = 0;
    value = 0.0f;
    outlineColour = 0xFFFFFFFFu;
    backgroundColour = 0xFF000000u;
    barColour = 0xFF00FF00u;
    vertical = false;
    minimum = 0.0f;
    maximum = 1.0f;
}

void CDisplayListPrim_Sphere::setDefaults()
{
    kind = eDLPrimSphere;
    radius = 1.0f;
    colour = 0xFFFFFFFFu;
    centre = CVector(0.0f, 0.0f, 0.0f);
    detail = 0;
    unlit = true;
    polyFlag = 0xC0;
}

// The box is in the shape's own space, and position and axes place it. The default box has no
// size, so a caller has to set it to see anything solid.
void CDisplayListPrim_BoxSolid3D::setDefaults()
{
    kind = eDLPrimBoxSolid3D;
    box = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
    colour = 0xFFFFFFFFu;
    position = CVector(0.0f, 0.0f, 0.0f);
    axes.identity();
    unlit = true;
    polyFlag = 0xC0;
}

void CDisplayListPrim_Line3D::setDefaults()
{
    kind = eDLPrimLine3D;
    start = end = CVector(0.0f, 0.0f, 0.0f);
    colour = 0xFFFFFFFFu;
    polyFlag = 0xC0;
}

void CDisplayListPrim_Cylinder::setDefaults()
{
    kind = eDLPrimCylinder;
    start = end = CVector(0.0f, 0.0f, 0.0f);
    radius = 0.0f;
    colour = 0xFFFFFFFFu;
    polyFlag = 0xC0;
    unlit = true;
    // Zero is not drawn as zero segments: segmentsOf turns a count below 3 into 12.
    segments = 0;
    capStart = capEnd = true;
}

// The vertex and face arrays and the outline colour are not set here. A caller who turns the
// outline on must also give its colour.
void CDisplayListPrim_SimpleMesh::setDefaults()
{
    kind = eDLPrimSimpleMesh;
    vertexCount = 0;
    faceCount = 0;
    colour = 0xFFFFFFFFu;
    polyFlag = 0xC0;
    defaultsSet = true;
    outline = false;
}

// When either value is NaN the comparison fails and b is returned.
static float maxOf(float a, float b)
{
    return a - b >= 0.0f ? a : b;
}

// The filled length, from 0 to inner, rounded to the nearest whole unit. With value 0.25, range 0
// to 1 and inner 100, f is 0.25 and the result is floor(25.5) = 25.
int getGaugeBarLength(float value, float minimum, float maximum, int inner)
{
    float f = (value - minimum) / (maximum - minimum);
    // An empty range with the value on it divides zero by zero. That NaN would pass through both
    // clamps below and reach the cast to int, so it counts as an empty bar. A value above an empty
    // range gives infinity and so a full bar.
    if (f != f)
        f = 0.0f;
    f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    if (f <= 0.0f)
        return 0;
    return (int)floorf(0.5f + f * (float)inner);
}

// ---- Drawing ------------------------------------------------------------------------------------

namespace {

// The frame most 3D kinds draw in: their polygon flag and colour, and
// lighting off while an unlit shape draws.
class CPrimState {
public:
    // The old state is read in the initializer list, before the body changes it. The object must
    // live as long as the drawing does, so callbacks hold it as a named local. With unlit false,
    // lighting is left as it was found.
    CPrimState(u32 polyFlag, u32 colour, bool unlit)
        : savedPolyFlag(CMini3D::polyFlag), savedColour(CMini3D::constantColorARGB),
          savedLighting(CMini3D::useLighting), unlit(unlit)
    {
        CMini3D::polyFlag = polyFlag;
        CMini3D::setARGB(colour);
        if (unlit)
            CMini3D::setLightEnable(0);
    }
    ~CPrimState()
    {
        if (unlit)
            CMini3D::setLightEnable(savedLighting);
        CMini3D::setARGB(savedColour);
        CMini3D::polyFlag = savedPolyFlag;
    }

private:
    u32 savedPolyFlag, savedColour;
    int savedLighting;
    bool unlit;
};

// Nothing here checks the type: the cast is right only because the kind tables pair a callback
// with the record it reads. The reference points into the node's data and is no copy.
template <typename T>
const T& record2D(SDisplayListCallbackInfo2D* info)
{
    return *(const T*)info->node->userData;
}

template <typename T>
const T& record3D(SDisplayListCallbackInfo* info)
{
    return *(const T*)info->node->userData;
}

void drawX2D(SDisplayListCallbackInfo2D* info)
{
    const CDisplayListPrim_X2D& p = record2D<CDisplayListPrim_X2D>(info);
    gEd->drawAnX(p.x, p.y, p.size);
}

// This shape has a position in space but is a 2D node, which stores no transform. The position is
// therefore resolved when the callback runs, not under the instance transform that was current
// when it was added.
void drawX3DPos(SDisplayListCallbackInfo2D* info)
{
    const CDisplayListPrim_X3DPos& p = record2D<CDisplayListPrim_X3DPos>(info);
    gEd->drawAnX3D(p.position, p.size);
}

void drawText2D(SDisplayListCallbackInfo2D* info)
{
    const CDisplayListPrim_Text2D& p = record2D<CDisplayListPrim_Text2D>(info);
    if (p.font)
        p.font->drawText(p.x, p.y, p.colour, p.shadowColour, p.text);
}

// Projects the position with the transform CMini3D holds at draw time, then writes flat text at
// that screen point. A point with any clip code set draws nothing, not even the background.
void drawText3DPos(SDisplayListCallbackInfo2D* info)
{
    const CDisplayListPrim_Text3DPos& p = record2D<CDisplayListPrim_Text3DPos>(info);
    const float point[3] = {p.position.x, p.position.y, p.position.z};
    STLVertex v;
    CMini3D::rotatePoint(point, &v);
    if (v.clipCode != 0 || !p.font)
        return;
    const int sx = (int)(v.sx + p.xOffset), sy = (int)(v.sy + p.yOffset);
    if (p.background) {
        const u32 saved = CMini3D::constantColorARGB;
        CMini3D::setARGB(0xFF000000u);
        const int w = (int)p.font->getTextWidth(p.text);
        const int h = (int)((float)p.font->getNominalHeight() * p.font->getScale());
        // The black box leaves a margin of 5 around the text and has to be drawn first to lie
        // under it. A text 40 wide and 10 high at (100, 50) passes the corners (95, 45) and (145,
        // 65).
        CMini3D::boxFill(sx - 5, sy - 5, sx + w + 5, sy + h + 5);
        CMini3D::setARGB(saved);
    }
    p.font->drawText(sx, sy, p.colour, p.shadowColour, p.text);
}

void drawBoxOutline2D(SDisplayListCallbackInfo2D* info)
{
    const CDisplayListPrim_BoxOutline2D& p = record2D<CDisplayListPrim_BoxOutline2D>(info);
    const u32 saved = CMini3D::constantColorARGB;
    CMini3D::setARGB(p.colour);
    CMini3D::boxOutline(p.x1, p.y1, p.x2, p.y2);
    CMini3D::setARGB(saved);
}

void drawBoxSolid2D(SDisplayListCallbackInfo2D* info)
{
    const CDisplayListPrim_BoxSolid2D& p = record2D<CDisplayListPrim_BoxSolid2D>(info);
    const u32 saved = CMini3D::constantColorARGB;
    const int blendFlag = CMini3D::blendFlag;
    CMini3D::blendFlag = 1;
    CMini3D::setARGB(p.colour);
    // The far edges are passed one less than recorded: x from 10 to 20 passes 10 and 19.
    CMini3D::boxFill((int)p.x1, (int)p.y1, (int)(p.x2 - 1), (int)(p.y2 - 1));
    CMini3D::setARGB(saved);
    CMini3D::blendFlag = blendFlag;
}

// Draws the rectangle as two triangles sharing the diagonal from corner 0 to corner 2. The corners
// run (x1, y1), (x2, y1), (x2, y2), (x1, y2), and the record's u and v must be in that same order.
// The vertices go into CMini3D's shared temporary buffer, so whatever was there is overwritten.
void drawBoxTextured2D(SDisplayListCallbackInfo2D* info)
{
    const CDisplayListPrim_BoxTextured2D& p = record2D<CDisplayListPrim_BoxTextured2D>(info);
    const int blendFlag = CMini3D::blendFlag;
    CMini3D::blendFlag = 1;
    SD3DTLVertex* v = (SD3DTLVertex*)CMini3D::tempVertexBuffer;
    const float xs[4] = {p.x1, p.x2, p.x2, p.x1}, ys[4] = {p.y1, p.y1, p.y2, p.y2};
    for (int i = 0; i < 4; i++)
        v[i] = SD3DTLVertex{xs[i], ys[i], p.z, p.rhw, p.colour, 0, p.u[i], p.v[i]};
    CMini3D::setDefaultMaterialStates();
    // The alpha reference is scaled by the current constant alpha: 248 at 1.0, 124 at 0.5. It is
    // set to 0 after the draw, not to its earlier value.
    if (getTextureTransparency(p.texture) == 1)
        CMini3D::setAlphaRef((int)(248.0f * CMini3D::constantColorA));
    CMini3D::setTextureClamp(p.clampMode, 0);
    CMini3D::texture(p.texture, 0);
    static const u16 indices[6] = {0, 1, 2, 0, 2, 3};
    CMini3D::polyList(v, 4, indices, 2);
    CMini3D::setAlphaRef(0);
    CMini3D::blendFlag = blendFlag;
}

// Outline, background and bar are painted in that order, so the bar covers part of the background.
// The bar starts at the x1, y1 corner, and a vertical one grows toward y2. With x1 = 0 and x2 =
// 102 the inner width is 101 - 1 = 100, so a quarter-full bar passes x from 1 to 26 and a full one
// reaches 101, the background's own edge.
void drawGauge2D(SDisplayListCallbackInfo2D* info)
{
    const CDisplayListPrim_Gauge2D& p = record2D<CDisplayListPrim_Gauge2D>(info);
    const u32 saved = CMini3D::constantColorARGB;
    CMini3D::setARGB(p.outlineColour);
    CMini3D::boxOutline(p.x1, p.y1, p.x2, p.y2);
    CMini3D::setARGB(p.backgroundColour);
    CMini3D::boxFill(p.x1 + 1, p.y1 + 1, p.x2 - 1, p.y2 - 1);
    CMini3D::setARGB(p.barColour);
    if (p.vertical) {
        const int h = getGaugeBarLength(p.value, p.minimum, p.maximum, (p.y2 - 1) - (p.y1 + 1));
        if (h > 0)
            CMini3D::boxFill(p.x1 + 1, p.y1 + 1, p.x2 - 1, p.y1 + 1 + h);
    } else {
        const int w = getGaugeBarLength(p.value, p.minimum, p.maximum, (p.x2 - 1) - (p.x1 + 1));
        if (w > 0)
            CMini3D::boxFill(p.x1 + 1, p.y1 + 1, p.x1 + 1 + w, p.y2 - 1);
    }
    CMini3D::setARGB(saved);
}

void drawAxis(SDisplayListCallbackInfo* info)
{
    const CDisplayListPrim_Axis& p = record3D<CDisplayListPrim_Axis>(info);
    CPrimState s(p.polyFlag, p.colour, false);
    gEd->drawAxis(p.length);
}

// Only the polygon flag is swapped, as no single colour is taken from the record.
void drawColoredAxis(SDisplayListCallbackInfo* info)
{
    const CDisplayListPrim_ColoredAxis& p = record3D<CDisplayListPrim_ColoredAxis>(info);
    const u32 polyFlag = CMini3D::polyFlag;
    CMini3D::polyFlag = p.polyFlag;
    gEd->drawColoredAxis(p.length);
    CMini3D::polyFlag = polyFlag;
}

// The tool gets a radius but no centre, so the sphere is drawn about the node's origin. addPrim3D
// moves that origin to the record's centre before it adds the node.
void drawSphere(SDisplayListCallbackInfo* info)
{
    const CDisplayListPrim_Sphere& p = record3D<CDisplayListPrim_Sphere>(info);
    CPrimState s(p.polyFlag, p.colour, p.unlit);
    gEd->drawSphere(p.radius, p.detail);
}

void drawEllipsoid(SDisplayListCallbackInfo* info)
{
    const CDisplayListPrim_Ellipsoid& p = record3D<CDisplayListPrim_Ellipsoid>(info);
    CPrimState s(p.polyFlag, p.colour, p.unlit);
    gEd->drawEllipsoid(p.radiusX, p.radiusY, p.radiusZ, p.detail);
}

void drawBoxSolid3D(SDisplayListCallbackInfo* info)
{
    const CDisplayListPrim_BoxSolid3D& p = record3D<CDisplayListPrim_BoxSolid3D>(info);
    CMini3D::setDefaultMaterialStates();
    CPrimState s(p.polyFlag, p.colour, p.unlit);
    gEd->drawBoxSolid(p.box);
}

void drawCross3D(SDisplayListCallbackInfo* info)
{
    const CDisplayListPrim_Cross3D& p = record3D<CDisplayListPrim_Cross3D>(info);
    const u32 polyFlag = CMini3D::polyFlag;
    CMini3D::polyFlag = p.polyFlag;
    gEd->draw3DCross(p.position, p.size, p.colour);
    CMini3D::polyFlag = polyFlag;
}

void drawLine3D(SDisplayListCallbackInfo* info)
{
    const CDisplayListPrim_Line3D& p = record3D<CDisplayListPrim_Line3D>(info);
    CPrimState s(p.polyFlag, p.colour, false);
    CMini3D::line(p.start, p.end);
}

void drawCircle3D(SDisplayListCallbackInfo* info)
{
    const CDisplayListPrim_Circle3D& p = record3D<CDisplayListPrim_Circle3D>(info);
    CPrimState s(p.polyFlag, p.colour, false);
    gEd->drawCircle(p.centre, p.axis, p.radius, p.step);
}

void drawEllipse3D(SDisplayListCallbackInfo* info)
{
    const CDisplayListPrim_Ellipse3D& p = record3D<CDisplayListPrim_Ellipse3D>(info);
    CPrimState s(p.polyFlag, p.colour, false);
    gEd->drawEllipse(p.centre, p.axisA, p.axisB, p.step);
}

void drawBoxCorners(SDisplayListCallbackInfo* info)
{
    const CDisplayListPrim_BoxCorners& p = record3D<CDisplayListPrim_BoxCorners>(info);
    CPrimState s(p.polyFlag, p.colour, false);
    gEd->drawBoxCorners(p.box);
}

int segmentsOf(int segments)
{
    return segments < 3 ? 12 : segments;
}

// The tool switches lighting itself for the shapes below.
void drawCylinder(SDisplayListCallbackInfo* info)
{
    const CDisplayListPrim_Cylinder& p = record3D<CDisplayListPrim_Cylinder>(info);
    CPrimState s(p.polyFlag, p.colour, false);
    gEd->drawCylinder(p.start, p.end, p.radius, p.capStart, p.capEnd, segmentsOf(p.segments), !p.unlit);
}

void drawEllipticCylinder(SDisplayListCallbackInfo* info)
{
    const CDisplayListPrim_EllipticCylinder& p = record3D<CDisplayListPrim_EllipticCylinder>(info);
    CPrimState s(p.polyFlag, p.colour, false);
    gEd->drawElliptalCylinder(p.start, p.end, p.radiusX, p.radiusY, p.capStart, p.capEnd, segmentsOf(p.segments),
                              !p.unlit);
}

void drawCone(SDisplayListCallbackInfo* info)
{
    const CDisplayListPrim_Cone& p = record3D<CDisplayListPrim_Cone>(info);
    CPrimState s(p.polyFlag, p.colour, false);
    gEd->drawCone(p.start, p.end, p.startRadius, p.endRadius, p.capStart, p.capEnd, segmentsOf(p.segments),
                  !p.unlit);
}

// Builds a triangle list from the record's faces and draws it, then the outline over it if asked.
// The face words are runs of a corner count followed by that many vertex indices. Counts in the
// record are clamped or checked before use, since they steer both the allocations and the reads.
void drawSimpleMesh(SDisplayListCallbackInfo* info)
{
    const CDisplayListPrim_SimpleMesh& p = record3D<CDisplayListPrim_SimpleMesh>(info);
    CPrimState s(p.polyFlag, p.colour, false);
    const int vertexCount = p.vertexCount < 0 ? 0
                          : p.vertexCount > CDisplayListPrim_SimpleMesh::kMaxVertices
                              ? (int)CDisplayListPrim_SimpleMesh::kMaxVertices
                              : p.vertexCount;
    const int faceCount = p.faceCount < 0 ? 0 : p.faceCount;
    // At least one element is requested, because malloc may return null for zero bytes and an
    // empty mesh would then look like a failed allocation.
    SD3DLVertex* vertices = (SD3DLVertex*)malloc(sizeof(SD3DLVertex) * (vertexCount > 0 ? vertexCount : 1));
    // 48 indices are 16 triangles per face, but the budget belongs to the whole mesh. With two
    // faces, one of 20 corners may use 18 of the 32 triangles. Triangles beyond the budget are
    // dropped by the loop below.
    u16* indices = (u16*)malloc(sizeof(u16) * 48 * (faceCount > 0 ? faceCount : 1));
    if (!vertices || !indices)
        GTFO("CDisplayListPrim_SimpleMesh_callback - Out of memory");
    // The vertices take the constant colour, so this must come after CPrimState has set it to the
    // record's colour.
    for (int i = 0; i < vertexCount; i++)
        vertices[i] = SD3DLVertex{p.vertices[i].x, p.vertices[i].y, p.vertices[i].z, 0.0f,
                                  CMini3D::constantColorARGB, 0, 0.5f, 0.5f};
    // Each face becomes a fan; the words are read only inside the record,
    // and an index outside the vertices ends the mesh.
    int triangles = 0, w = 0;
    bool bad = false;
    for (int f = 0; f < faceCount && w < CDisplayListPrim_SimpleMesh::kMaxFaceWords && !bad; f++) {
        const int n = p.faces[w];
        if (n < 0 || w + 1 + n > CDisplayListPrim_SimpleMesh::kMaxFaceWords)
            break;
        const int* idx = &p.faces[w + 1];
        // All corners are checked before the fan is built, so a face with a bad index adds no
        // triangle, while the faces before it are still drawn.
        for (int k = 0; k < n; k++)
            bad |= idx[k] < 0 || idx[k] >= vertexCount;
        // The words 4, 0, 1, 2, 3 give the triangles (0, 1, 2) and (0, 2, 3), and w moves on by 5.
        // A face with fewer than three corners gives none. The fan fills the face properly only if
        // it is convex.
        for (int k = 2; k < n && !bad && triangles < 16 * faceCount; k++) {
            indices[triangles * 3] = (u16)idx[0];
            indices[triangles * 3 + 1] = (u16)idx[k - 1];
            indices[triangles * 3 + 2] = (u16)idx[k];
            triangles++;
        }
        w += n + 1;
    }
    CMini3D::setDefaultMaterialStates();
    CMini3D::selectWhiteTexture(0);
    if (triangles > 0)
        CMini3D::polyList(vertices, vertexCount, indices, triangles);
    // The words are walked a second time under the same bounds, but here a bad index loses only
    // the edges that touch it and the walk goes on. The modulo closes the loop: with 4 corners,
    // corner 3 joins corner 0.
    if (p.outline) {
        w = 0;
        for (int f = 0; f < faceCount && w < CDisplayListPrim_SimpleMesh::kMaxFaceWords; f++) {
            const int n = p.faces[w];
            if (n < 0 || w + 1 + n > CDisplayListPrim_SimpleMesh::kMaxFaceWords)
                break;
            const int* idx = &p.faces[w + 1];
            for (int k = 0; k < n; k++) {
                const int a = idx[k], b = idx[(k + 1) % n];
                if (a >= 0 && a < vertexCount && b >= 0 && b < vertexCount)
                    gEd->drawLine(p.vertices[a], p.vertices[b], p.outlineColour);
            }
            w += n + 1;
        }
    }
    free(indices);
    free(vertices);
}

// For the text kinds, size covers only the fields before the text; addPrim2D adds the text's own
// length.
struct SKind2D {
    DisplayListCallback2D callback;
    int size;
};

// The text kinds are copied up to their text's end. Their types derive from
// CDisplayListPrim2D, so offsetof is only conditionally supported; GCC and
// Clang support it for types without virtual bases.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const SKind2D kKinds2D[8] = {
    {drawX2D, sizeof(CDisplayListPrim_X2D)},
    {drawX3DPos, sizeof(CDisplayListPrim_X3DPos)},
    {drawText2D, (int)offsetof(CDisplayListPrim_Text2D, text)},
    {drawText3DPos, (int)offsetof(CDisplayListPrim_Text3DPos, text)},
    {drawBoxOutline2D, sizeof(CDisplayListPrim_BoxOutline2D)},
    {drawBoxSolid2D, sizeof(CDisplayListPrim_BoxSolid2D)},
    {drawBoxTextured2D, sizeof(CDisplayListPrim_BoxTextured2D)},
    {drawGauge2D, sizeof(CDisplayListPrim_Gauge2D)},
};
#pragma GCC diagnostic pop

// Indexed by the kind less eDLPrimAxis, as is kSizes3D, so both must follow the enum's order. A
// new kind needs an entry in both and its own case in addPrim3D, where the default case reads the
// record as a mesh.
const DisplayListCallback kCallbacks3D[14] = {
    drawAxis, drawColoredAxis, drawSphere, drawEllipsoid, drawBoxSolid3D, drawCross3D, drawLine3D,
    drawCircle3D, drawEllipse3D, drawBoxCorners, drawCylinder, drawEllipticCylinder, drawCone, drawSimpleMesh,
};

const int kSizes3D[14] = {
    sizeof(CDisplayListPrim_Axis), sizeof(CDisplayListPrim_ColoredAxis), sizeof(CDisplayListPrim_Sphere),
    sizeof(CDisplayListPrim_Ellipsoid), sizeof(CDisplayListPrim_BoxSolid3D), sizeof(CDisplayListPrim_Cross3D),
    sizeof(CDisplayListPrim_Line3D), sizeof(CDisplayListPrim_Circle3D), sizeof(CDisplayListPrim_Ellipse3D),
    sizeof(CDisplayListPrim_BoxCorners), sizeof(CDisplayListPrim_Cylinder),
    sizeof(CDisplayListPrim_EllipticCylinder), sizeof(CDisplayListPrim_Cone), sizeof(CDisplayListPrim_SimpleMesh),
};

// The box around two points, grown by d on each side. From (0, 0, 0) to (0, 10, 0) with d = 2 it
// runs from (-2, -2, -2) to (2, 12, 2), which holds a round shape about that line whichever way
// the line points.
CBoundingBox3D grownBox(const CVector& a, const CVector& b, float d)
{
    CBoundingBox3D box;
    box.setToPoint(a);
    box.add(b);
    box.expand(d);
    return box;
}

} // namespace

// ---- Adding ----------------------------------------------------------------------------------------

void CDisplayList::instance(const CVector& position, const CMatrix& axes)
{
    CXForm x;
    x.identity();
    // The matrix stores its columns one after another, while the transform's rows are four apart,
    // so the indices swap: row 2, column 1 takes m[5] into e[9]. The elements not written here
    // keep their identity values.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            x.e[r * 4 + c] = axes.m[c * 3 + r];
    x.setTrans(position);
    instance(x);
}

void* CDisplayList::addPrim(const CDisplayListPrim& prim)
{
    if (prim.kind >= eDLPrimAxis)
        return addPrim3D((const CDisplayListPrim3D&)prim);
    return addPrim2D((const CDisplayListPrim2D&)prim, kDisplayListPrim2DLayer);
}

// The new node, or null for a kind that is not 2D or when addNode2D gives none. Kinds are checked
// first because they index the table.
SDisplayListNode2D* CDisplayList::addPrim2D(const CDisplayListPrim2D& prim, int layer)
{
    if (prim.kind > eDLPrimGauge2D)
        return nullptr;
    const SKind2D& k = kKinds2D[prim.kind];
    int size = k.size;
    // The texts are copied up to and including their end.
    if (prim.kind == eDLPrimText2D)
        size += (int)strnlen(((const CDisplayListPrim_Text2D&)prim).text, kDisplayListPrimMaxText) + 1;
    else if (prim.kind == eDLPrimText3DPos)
        size += (int)strnlen(((const CDisplayListPrim_Text3DPos&)prim).text, kDisplayListPrimMaxText) + 1;
    SDisplayListNode2D* n = addNode2D(k.callback, size, &prim, layer);
    if (n && (prim.kind == eDLPrimText2D || prim.kind == eDLPrimText3DPos))
        ((char*)n->userData)[size - 1] = 0;   // a text cut at its limit still ends
    return n;
}

// Draws a record at once through a node on the stack, with no list involved. The callback gets a
// null display list and view, so 2D callbacks must not rely on either. The record is used in
// place, so its text must already be ended.
void drawPrim2D(const CDisplayListPrim2D& prim)
{
    if (prim.kind > eDLPrimGauge2D)
        return;
    SDisplayListNode2D node = { kKinds2D[prim.kind].callback, (void*)&prim, kDisplayListPrim2DLayer };
    SDisplayListCallbackInfo2D info = { &node, nullptr, nullptr };
    node.callback(&info);
}

// Finds a box for culling and, for shapes drawn about their own origin, pushes the transform that
// places them. The other kinds carry their coordinates in the record and stay in the current
// transform. A push needs a free slot on the instance stack, so a caller may hold at most two of
// its own for those kinds.
CDisplayListNode* CDisplayList::addPrim3D(const CDisplayListPrim3D& prim)
{
    if (prim.kind < eDLPrimAxis || prim.kind > eDLPrimSimpleMesh)
        return nullptr;
    const int depth = instanceDepth;
    CBoundingBox3D box;
    bool lit = false;
    switch (prim.kind) {
    case eDLPrimAxis: case eDLPrimColoredAxis: {
        const CDisplayListPrim_Axis& p = (const CDisplayListPrim_Axis&)prim;
        // The length is read through the plain axis type for both kinds, so the two records must
        // keep it at the same offset. Position and axes are read through each kind's own type.
        const float length = p.length;
        const CVector& position = prim.kind == eDLPrimAxis ? p.position : ((const CDisplayListPrim_ColoredAxis&)prim).position;
        const CMatrix& axes = prim.kind == eDLPrimAxis ? p.axes : ((const CDisplayListPrim_ColoredAxis&)prim).axes;
        instance(position, axes);
        box = CBoundingBox3D(CVector(0, 0, 0), CVector(length, length, length));
        break;
    }
    case eDLPrimSphere: {
        const CDisplayListPrim_Sphere& p = (const CDisplayListPrim_Sphere&)prim;
        translate(p.centre);
        box = CBoundingBox3D(CVector(-p.radius, -p.radius, -p.radius), CVector(p.radius, p.radius, p.radius));
        lit = !p.unlit;
        break;
    }
    case eDLPrimEllipsoid: {
        const CDisplayListPrim_Ellipsoid& p = (const CDisplayListPrim_Ellipsoid&)prim;
        instance(p.position, p.axes);
        const CVector r(p.radiusX, p.radiusY, p.radiusZ);
        box = CBoundingBox3D(-r, r);
        lit = !p.unlit;
        break;
    }
    case eDLPrimBoxSolid3D: {
        const CDisplayListPrim_BoxSolid3D& p = (const CDisplayListPrim_BoxSolid3D&)prim;
        instance(p.position, p.axes);
        box = p.box;
        lit = !p.unlit;
        break;
    }
    case eDLPrimCross3D: {
        const CDisplayListPrim_Cross3D& p = (const CDisplayListPrim_Cross3D&)prim;
        box = grownBox(p.position, p.position, p.size);
        break;
    }
    case eDLPrimLine3D: {
        const CDisplayListPrim_Line3D& p = (const CDisplayListPrim_Line3D&)prim;
        box = grownBox(p.start, p.end, 0.0f);
        break;
    }
    case eDLPrimCircle3D: {
        const CDisplayListPrim_Circle3D& p = (const CDisplayListPrim_Circle3D&)prim;
        // The radius is applied in all directions, whatever the circle's axis, so the box may be
        // larger than the circle but always holds it.
        box = grownBox(p.centre, p.centre, p.radius);
        break;
    }
    case eDLPrimEllipse3D: {
        const CDisplayListPrim_Ellipse3D& p = (const CDisplayListPrim_Ellipse3D&)prim;
        // The longer half axis bounds the ellipse: lengths 3 and 5 grow the box by 5.
        box = grownBox(p.centre, p.centre, maxOf(p.axisA.length(), p.axisB.length()));
        break;
    }
    case eDLPrimBoxCorners: {
        const CDisplayListPrim_BoxCorners& p = (const CDisplayListPrim_BoxCorners&)prim;
        instance(p.position, p.axes);
        box = p.box;
        break;
    }
    case eDLPrimCylinder: {
        const CDisplayListPrim_Cylinder& p = (const CDisplayListPrim_Cylinder&)prim;
        box = grownBox(p.start, p.end, p.radius);
        break;
    }
    case eDLPrimEllipticCylinder: {
        const CDisplayListPrim_EllipticCylinder& p = (const CDisplayListPrim_EllipticCylinder&)prim;
        box = grownBox(p.start, p.end, maxOf(p.radiusX.length(), p.radiusY.length()));
        break;
    }
    case eDLPrimCone: {
        const CDisplayListPrim_Cone& p = (const CDisplayListPrim_Cone&)prim;
        box = grownBox(p.start, p.end, maxOf(p.endRadius, p.startRadius));
        break;
    }
    default: {
        const CDisplayListPrim_SimpleMesh& p = (const CDisplayListPrim_SimpleMesh&)prim;
        box.empty();
        // The same upper limit as in drawSimpleMesh, so the box covers the vertices that will be
        // drawn.
        const int n = p.vertexCount < CDisplayListPrim_SimpleMesh::kMaxVertices ? p.vertexCount
                                                                               : (int)CDisplayListPrim_SimpleMesh::kMaxVertices;
        for (int i = 0; i < n; i++)
            box.add(p.vertices[i]);
        break;
    }
    }
    // Both values hold 0x2, so these shapes go to the transparent pass even with an opaque colour.
    // The unlit value adds 0x40.
    const int flags = lit ? 0x902 : 0x942;
    const int k = (int)prim.kind - eDLPrimAxis;
    CDisplayListNode* n = addNode(box, kCallbacks3D[k], flags, kSizes3D[k], &prim);
    // The pops must follow addNode, which takes the node's transform from the top of the stack.
    // Going back to the saved depth suits kinds that pushed and kinds that did not, and it also
    // runs when the node was rejected.
    while (instanceDepth > depth)
        instanceRestore();
    return n;
}
