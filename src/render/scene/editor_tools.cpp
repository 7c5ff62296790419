/*
 * Draws debug and editor shapes through the immediate renderer, keeps a queue of named shapes that
 * outlive a frame, and shows blocking message screens. The draw methods act at once: circles go
 * through ellipses and splines down to lines, while cylinders and cones share one ring builder.
 * The queue methods, reached from code or from scripts through the proxies at the end, fill one
 * entry per call; processQueuedRenderCalls counts entries down and
 * addQueuedRenderCallsToDisplayList hands the live ones to a display list. The queue is shared,
 * and initClass must run before scripts can reach the tools.
 */
#include "render/scene/editor_tools.h"

#include <initializer_list>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "core/core_hooks.h"
#include "core/math/dirmat.h"
#include "core/math/mathutil.h"
#include "core/math/spline.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/script_checks.h"
#include "core/text/text_font.h"
#include "core/vartable.h"
#include "framework/dromel.h"
#include "platform/controls.h"
#include "platform/gx/apidll_table.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"

// Word-aligned: scripts reach it as the global "editorTools".
alignas(4) static CEditorTools mrEditToolsThingy;
CEditorTools* gEd = &mrEditToolsThingy;
ITextFont* gEdFont;
int gBusyCounter;
// Starts false; initClass exposes it as a switch in the "Debug" group of the variable table.
bool renderQueuedRenderCallsFlag;
void (*gMessageScreenIdleHook)();
u32 CEditorTools::warningTextColor = 0xFFFFFFFF;
u32 CEditorTools::errorTextColor = 0xFFFFFFFF;

namespace {

// Corner bit 0: maximum x, bit 1: maximum y, bit 2: maximum z.
const u16 boxFaces[12 * 3] = {
    0, 4, 2, 4, 6, 2, 1, 3, 5, 3, 7, 5, 0, 1, 4, 1, 5, 4,
    2, 6, 3, 6, 7, 3, 0, 2, 1, 2, 3, 1, 4, 5, 6, 5, 7, 6,
};

// Four vertices a face, two triangles each.
struct SDetachedBoxFaces {
    // Face k uses vertices 4k to 4k + 3 as a fan from its first: face 1 gets 4, 5, 6 and 4, 6, 7.
    // The vertices must therefore be filled face by face, going round each face's edge.
    u16 index[12 * 3];
    SDetachedBoxFaces()
    {
        for (int k = 0; k < 6; k++) {
            const u16 f[6] = { 0, 1, 2, 0, 2, 3 };
            for (int i = 0; i < 6; i++)
                index[k * 6 + i] = (u16)(4 * k + f[i]);
        }
    }
};
const SDetachedBoxFaces detachedBoxFaces;

// The renderer's white materials: a white texture over the default
// material states; lit or not as the lights are.
void selectWhiteMaterial()
{
    CMini3D::setDefaultMaterialStates();
    CMini3D::selectWhiteTexture(0);
}

float component(const CVector& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

void setComponent(CVector& v, int axis, float value)
{
    if (axis == 0)
        v.x = value;
    else if (axis == 1)
        v.y = value;
    else
        v.z = value;
}

SD3DLVertex lineVertex(const CVector& p, u32 colour)
{
    SD3DLVertex v;
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.w = 1.0f;
    v.color = colour;
    v.specular = 0;
    // One texture point for both ends, so the texture adds no pattern along the line.
    v.u = v.v = 0.5f;
    return v;
}

void drawOneLine(const CVector& a, const CVector& b, u32 colour)
{
    SD3DLVertex v[2] = { lineVertex(a, colour), lineVertex(b, colour) };
    CMini3D::lineList(v, 2, false);
}

SVertex solidVertex(const CVector& p, const CVector& n)
{
    SVertex v;
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.nx = n.x;
    v.ny = n.y;
    v.nz = n.z;
    v.u = v.v = 0.5f;
    return v;
}

int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Spheres and ellipsoids: meridians of N + 1 vertices, batched through the
// renderer's shared vertex buffer.
struct SMeridianShape {
    float rx, ry, rz;
    bool wholeCircle;   // the ellipsoid's meridians run all around
    int maxTriangles;
};

// Walks N + 1 meridians around the y axis and joins each to the one before with 2 * N triangles.
// The last meridian repeats the first, so the seam closes without wrapping any index. Directions
// on a unit sphere are scaled per axis for the position and used unscaled as the normal. At detail
// 32, N is 64: a meridian has 65 vertices and a strip 128 triangles.
void drawMeridians(const SMeridianShape& shape, int detail)
{
    const int N = 2 * detail;
    const int kMaxVertices = 8192;
    SVertex* buffer = (SVertex*)CMini3D::tempVertexBuffer;
    u16 indices[1024 * 3];
    int vertices = 0, triangles = 0;
    selectWhiteMaterial();
    for (int i = 0; i <= N; i++) {
        // Draws the batch before the next meridian would overrun the vertices or the triangle
        // limit. With N at 64 and a limit of 256, two strips fill a batch, so the first flush
        // comes at i = 3. The limit must not exceed the 1024 triangles that indices can hold.
        if (vertices + N + 1 > kMaxVertices || triangles + 2 * N > shape.maxTriangles) {
            CMini3D::polyList(buffer, vertices, indices, triangles);
            // The last meridian moves to the front because the next strip joins onto it; its
            // vertices become 0 to N, where p then points.
            memmove(buffer, buffer + vertices - (N + 1), (N + 1) * sizeof(SVertex));
            vertices = N + 1;
            triangles = 0;
        }
        float theta = 2.0f * kPi * i / N;
        int first = vertices;
        for (int j = 0; j <= N; j++) {
            // Half a turn runs from the +y pole to the -y pole; a whole turn starts at the -y
            // pole, passes over the +y pole and comes back.
            float phi = shape.wholeCircle ? 2.0f * kPi * j / N - kPi : kPi * j / N;
            CVector n(sinf(theta) * sinf(phi), cosf(phi), cosf(theta) * sinf(phi));
            buffer[vertices++] = solidVertex(CVector(n.x * shape.rx, n.y * shape.ry, n.z * shape.rz), n);
        }
        // The first meridian has none before it to join to.
        if (i == 0)
            continue;
        int p = first - (N + 1);
        for (int j = 0; j < N; j++) {
            u16* t = &indices[triangles * 3];
            t[0] = (u16)(p + j), t[1] = (u16)(p + j + 1), t[2] = (u16)(first + j + 1);
            t[3] = (u16)(p + j), t[4] = (u16)(first + j + 1), t[5] = (u16)(first + j);
            triangles += 2;
        }
    }
    CMini3D::polyList(buffer, vertices, indices, triangles);
    CMini3D::setDefaultMaterialStates();
}

} // namespace

// ---- Boxes ------------------------------------------------------------------------------

void CEditorTools::drawBoxCorners(const CVector& min, const CVector& max)
{
    // Draws three short lines from each corner, 24 in all, each covering a fifth of its edge. A
    // set bit of i picks the minimum, the reverse of the numbering in boxFaces. i ^ m flips one
    // bit and so names the neighbour along one axis: corner 5 is joined towards 4, 7 and 1.
    CVector corner[8];
    for (int i = 0; i < 8; i++)
        corner[i] = CVector(i & 1 ? min.x : max.x, i & 2 ? min.y : max.y, i & 4 ? min.z : max.z);
    // The flag is shared renderer state; it is cleared for these lines and put back afterwards, so
    // the caller's later draws keep theirs.
    u32 savedPolyFlag = CMini3D::polyFlag;
    CMini3D::polyFlag = 0;
    CMini3D::setDefaultMaterialStates();
    CMini3D::selectWhiteTexture(0);
    for (int i = 0; i < 8; i++)
        for (int m = 1; m <= 4; m <<= 1)
            drawOneLine(corner[i], corner[i] * 0.8f + corner[i ^ m] * 0.2f, CMini3D::constantColorARGB);
    CMini3D::polyFlag = savedPolyFlag;
}

void CEditorTools::drawBoxCorners(const CBoundingBox3D& box)
{
    drawBoxCorners(box.min, box.max);
}

// With lighting on, each face needs its own normal, so the box takes 24 vertices, four a face;
// without it, eight shared corners with a zero normal are enough. Both ways wind their triangles
// alike, so a box does not turn inside out when lighting is switched.
void CEditorTools::drawBoxSolid(const CVector& min, const CVector& max)
{
    if (CMini3D::useLighting) {
        selectWhiteMaterial();
        SVertex v[24];
        int n = 0;
        for (int k = 0; k < 3; k++) {
            // l is the axis the face looks along, while k and j span it: k = 0 gives l = 2 and j =
            // 1, the two z faces.
            int l = (k + 2) % 3, j = (k + 1) % 3;
            // The two orders run opposite ways round, which makes both faces wind the same way
            // when seen from outside. A change to one alone would turn that face inwards.
            const bool minFace[4][2] = { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 0 } };
            const bool maxFace[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
            for (int side = 0; side < 2; side++) {
                const bool(*corners)[2] = side ? maxFace : minFace;
                CVector normal(0, 0, 0);
                setComponent(normal, l, side ? 1.0f : -1.0f);
                for (int c = 0; c < 4; c++) {
                    CVector p(0, 0, 0);
                    setComponent(p, l, component(side ? max : min, l));
                    setComponent(p, k, component(corners[c][0] ? max : min, k));
                    setComponent(p, j, component(corners[c][1] ? max : min, j));
                    v[n++] = solidVertex(p, normal);
                }
            }
        }
        CMini3D::polyList(v, 24, detachedBoxFaces.index, 12);
        return;
    }
    selectWhiteMaterial();
    SVertex v[8];
    for (int i = 0; i < 8; i++)
        v[i] = solidVertex(CVector(i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z),
                           CVector(0, 0, 0));
    CMini3D::polyList(v, 8, boxFaces, 12);
}

void CEditorTools::drawBoxSolid(const CBoundingBox3D& box)
{
    drawBoxSolid(box.min, box.max);
}

// ---- Spheres and ellipsoids ----------------------------------------------------------------

void CEditorTools::drawSphere(float radius, int detail)
{
    // The sphere is tested and drawn about the origin; placing it is left to the transform in
    // force.
    const float origin[3] = { 0, 0, 0 };
    if (!CMini3D::checkSphereVis(origin, radius))
        return;
    // A sphere 240 pixels high gets 2 + 5 = 7, and so meridians of 14 steps. A detail of 2 or more
    // is taken as given, up to 32.
    if (detail < 2)
        detail = (int)(2.0f + CMini3D::getPixelHeight(radius, nullptr) / 48.0f);
    detail = clampInt(detail, 1, 32);
    drawMeridians(SMeridianShape{ radius, radius, radius, false, 256 }, detail);
}

// Drawn about the origin like the sphere, but with meridians that run a whole turn and a detail of
// at least 8. The y radius alone sets the chosen detail: a height of 96 pixels gives 2 + 2 = 4,
// which the clamp raises to 8.
void CEditorTools::drawEllipsoid(float rx, float ry, float rz, int detail)
{
    if (!CMini3D::setClipping(CVector(-rx, -ry, -rz), CVector(rx, ry, rz)))
        return;
    if (detail < 2)
        detail = (int)(2.0f + CMini3D::getPixelHeight(ry, nullptr) / 48.0f);
    detail = clampInt(detail, 8, 32);
    drawMeridians(SMeridianShape{ rx, ry, rz, true, 1024 }, detail);
}

// ---- Cylinders and cones ----------------------------------------------------------------------

void CEditorTools::drawEllipticalCone(const CVector& p1, const CVector& p2, const CVector& a1, const CVector& b1,
                                      const CVector& a2, const CVector& b2, bool capStart, bool capEnd,
                                      int segments, bool lit)
{
    // Ring one, around p1, takes vertices 0 to S - 1, and ring two, around p2, takes S to 2S - 1.
    // S stops at 64 because the arrays are sized for it: 128 vertices, and 2 * 64 side triangles
    // plus 2 * 62 cap triangles, which makes 252.
    const int S = clampInt(segments, 3, 64);
    int lighting = CMini3D::useLighting;
    // A false lit switches lighting off for this draw, while true leaves it as it was. The value
    // saved above is put back at the end in both cases.
    if (!lit)
        CMini3D::setLightEnable(0);
    SVertex v[128];
    for (int i = 0; i < S; i++) {
        float theta = 2.0f * kPi * i / S;
        CVector o1 = a1 * cosf(theta) + b1 * sinf(theta);
        CVector o2 = a2 * cosf(theta) + b2 * sinf(theta);
        // The offset from the ring's centre doubles as the normal, so it points outwards; the caps
        // share these vertices and their normals.
        v[i] = solidVertex(p1 + o1, o1);
        v[S + i] = solidVertex(p2 + o2, o2);
    }
    u16 indices[252 * 3];
    int t = 0;
    auto triangle = [&](int a, int b, int c) {
        indices[t * 3] = (u16)a;
        indices[t * 3 + 1] = (u16)b;
        indices[t * 3 + 2] = (u16)c;
        t++;
    };
    for (int i = 0; i < S; i++) {
        // Each step fills the side between a vertex and the one before it; vertex 0 pairs with S -
        // 1, which closes the ring.
        int prev = i == 0 ? S - 1 : i - 1;
        triangle(i, prev, S + prev);
        triangle(i, S + prev, S + i);
        // Each cap is a fan of S - 2 triangles from its ring's first vertex. The end cap lists its
        // corners in the reverse order, so that the two caps face opposite ways.
        if (i >= 2 && capStart)
            triangle(0, i - 1, i);
        if (i >= 2 && capEnd)
            triangle(S, S + i, S + i - 1);
    }
    selectWhiteMaterial();
    CMini3D::polyList(v, 2 * S, indices, t);
    CMini3D::setDefaultMaterialStates();
    CMini3D::setLightEnable(lighting);
}

// The axes of a ring around the segment p1 to p2.
static void ringAxes(const CVector& p1, const CVector& p2, CVector& u, CVector& w)
{
    // u and w are perpendicular to the segment and to each other, and of length 1, so callers
    // scale them straight to a radius. A segment of no length skips normalize and keeps a zero
    // axis; the cross product then makes w zero, and the ring collapses onto a line along u.
    CVector axis = p2 - p1;
    if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f)
        axis = CVector(0, 0, 0);
    else
        axis.normalize();
    u = vectorPerpendicularTo(axis);
    u.normalize();
    w = u.crossProduct(axis);
}

// Both ends get the same axes, so the vertices of the two rings line up and the sides do not
// twist.
void CEditorTools::drawCylinder(const CVector& p1, const CVector& p2, float radius, bool capStart, bool capEnd,
                                int segments, bool lit)
{
    CVector u, w;
    ringAxes(p1, p2, u, w);
    drawEllipticalCone(p1, p2, u * radius, w * radius, u * radius, w * radius, capStart, capEnd, segments, lit);
}

// A radius of 0 makes a pointed end: all vertices of that ring fall on one place, and half of the
// side triangles have no area.
void CEditorTools::drawCone(const CVector& p1, const CVector& p2, float radius1, float radius2, bool capStart,
                            bool capEnd, int segments, bool lit)
{
    CVector u, w;
    ringAxes(p1, p2, u, w);
    drawEllipticalCone(p1, p2, u * radius1, w * radius1, u * radius2, w * radius2, capStart, capEnd, segments, lit);
}

// a and b are the half axes of the ellipse and are used as given: their lengths set its size, and
// nothing here makes them perpendicular to the segment.
void CEditorTools::drawElliptalCylinder(const CVector& p1, const CVector& p2, const CVector& a, const CVector& b,
                                        bool capStart, bool capEnd, int segments, bool lit)
{
    drawEllipticalCone(p1, p2, a, b, a, b, capStart, capEnd, segments, lit);
}

// ---- Lines, crosses, curves ------------------------------------------------------------------------

void CEditorTools::drawLine(const CVector& p1, const CVector& p2, unsigned int colour)
{
    CMini3D::selectWhiteTexture(0);
    CMini3D::setDefaultMaterialStates();
    drawOneLine(p1, p2, colour);
}

// size is the whole length of each arm: size 10 reaches 5 each way from the centre.
void CEditorTools::draw3DCross(const CVector& centre, float size, unsigned int colour)
{
    CMini3D::setDefaultMaterialStates();
    CMini3D::selectWhiteTexture(0);
    float h = size * 0.5f;
    drawOneLine(centre - CVector(h, 0, 0), centre + CVector(h, 0, 0), colour);
    drawOneLine(centre - CVector(0, h, 0), centre + CVector(0, h, 0), colour);
    drawOneLine(centre - CVector(0, 0, h), centre + CVector(0, 0, h), colour);
}

namespace {

struct SDrawSplineRecursive_Point {
    float t;
    CVector position;
};

// The box around the piece [a, b] of the curve: per axis its Bezier control values.
CBoundingBox3D pieceBox(const C3DCubicSpline& s, float a, float b)
{
    // A cubic lies inside the hull of its four Bezier control points, so their box holds the whole
    // piece without sampling it. The inner two sit a third of the span along the end slopes: for a
    // span of 0.5 and a slope of 6 on x, p1 lies 1 beyond p0. The box may be larger than the
    // curve, but never smaller.
    float span = b - a;
    CVector p0 = s.evaluate(a), p3 = s.evaluate(b);
    CVector p1 = p0 + s.derivative(a) * (span / 3.0f);
    CVector p2 = p3 - s.derivative(b) * (span / 3.0f);
    CBoundingBox3D box(p0, p0);
    for (const CVector& p : { p1, p2, p3 }) {
        box.min = CVector(fminf(box.min.x, p.x), fminf(box.min.y, p.y), fminf(box.min.z, p.z));
        box.max = CVector(fmaxf(box.max.x, p.x), fmaxf(box.max.y, p.y), fmaxf(box.max.z, p.z));
    }
    return box;
}

// Whether the curve point and the chord point of a fraction project within
// the tolerance of each other.
bool closeOnScreen(const CVector& curve, const CVector& chord, float tol2)
{
    float c[3] = { curve.x, curve.y, curve.z };
    float h[3] = { chord.x, chord.y, chord.z };
    STLVertex vc, vh;
    CMini3D::rotatePoint(c, &vc);
    CMini3D::rotatePoint(h, &vh);
    float wc = vc.z, wh = vh.z;
    // Depths of opposite sign, or a zero depth, give no screen positions that can be compared;
    // false makes the caller split the piece further.
    if (wc * wh <= 0.0f)
        return false;
    // Scaling by the window's size puts the distance in window units, the units of the tolerance.
    // It is compared squared, which saves a square root.
    float sx = CMini3D::winX2 - CMini3D::winX1, sy = CMini3D::winY2 - CMini3D::winY1;
    float dx = vc.x / wc * sx - vh.x / wh * sx;
    float dy = vc.y / wc * sy - vh.y / wh * sy;
    return dx * dx + dy * dy < tol2;
}

// Draws the piece from a to b as one line if it stays close enough to its chord on screen, or else
// as four quarters. A piece whose box setClipping rejects is dropped with everything beneath it,
// so splitting is spent only on pieces that may be seen.
void drawSplineSegmentRecursive(const C3DCubicSpline& spline, const SDrawSplineRecursive_Point& a,
                                const SDrawSplineRecursive_Point& b, float tol2)
{
    if (a.t >= b.t)
        return;
    // The clip state is noted before setClipping and put back at the end, so neither the next
    // quarter nor the caller sees a change made here.
    bool clipping = CMini3D::getClipEnable() != 0;
    CBoundingBox3D box = pieceBox(spline, a.t, b.t);
    if (CMini3D::setClipping(box.min, box.max)) {
        bool split = false;
        SDrawSplineRecursive_Point q[3];
        // Bounds the recursion. Each level quarters the span: from 1 it falls to about 0.00024
        // after six levels, which may still split, and to about 0.00006 after seven, which is
        // drawn as a line whatever its error.
        if (b.t - a.t > 0.0001f) {
            const float fractions[3] = { 0.25f, 0.5f, 0.75f };
            for (int i = 0; i < 3; i++) {
                q[i].t = a.t + fractions[i] * (b.t - a.t);
                q[i].position = spline.evaluate(q[i].t);
            }
            // One test point is not enough, since an S-shaped piece can cross its chord at the
            // middle and look straight there. Curve and chord are compared at the same fraction,
            // so uneven speed along the curve causes splits too.
            for (int i = 0; i < 3 && !split; i++)
                split = !closeOnScreen(q[i].position, a.position + (b.position - a.position) * fractions[i], tol2);
        }
        if (split) {
            drawSplineSegmentRecursive(spline, a, q[0], tol2);
            drawSplineSegmentRecursive(spline, q[0], q[1], tol2);
            drawSplineSegmentRecursive(spline, q[1], q[2], tol2);
            drawSplineSegmentRecursive(spline, q[2], b, tol2);
        } else {
            CMini3D::line(a.position, b.position);
        }
    }
    if (clipping)
        CMini3D::enableClipping();
    else
        CMini3D::disableClipping();
}

} // namespace

// A tolerance below 0.5 is raised to 0.5, which keeps 0 from forcing every piece to the
// recursion's limit. It is passed on squared, here as 0.25.
void CEditorTools::drawSpline(const C3DCubicSpline& spline, float tolerance)
{
    SDrawSplineRecursive_Point a = { 0.0f, spline.evaluate(0.0f) };
    SDrawSplineRecursive_Point b = { 1.0f, spline.evaluate(1.0f) };
    CMini3D::selectWhiteTexture(0);
    CMini3D::setDefaultMaterialStates();
    if (tolerance < 0.5f)
        tolerance = 0.5f;
    drawSplineSegmentRecursive(spline, a, b, tolerance * tolerance);
}

// Joins four quarter arcs, through centre + b, + a, - b and - a. Each arc's parameter runs from 0
// to 1 over a quarter turn, so the tangents are the ellipse's slopes per radian times half of pi.
// Neighbouring arcs share a point and a tangent, so the joins are smooth. Only the joins lie
// exactly on the ellipse: for a circle of radius 100, the middle of an arc passes about 98.5 from
// the centre.
void CEditorTools::drawEllipse(const CVector& centre, const CVector& a, const CVector& b, float tolerance)
{
    const float h = 1.5707964f;
    const CVector points[4] = { centre + b, centre + a, centre - b, centre - a };
    const CVector tangents[4] = { a * h, -b * h, -a * h, b * h };
    for (int i = 0; i < 4; i++) {
        C3DCubicSpline arc;
        arc.setupHermite(points[i], tangents[i], tangents[(i + 1) % 4], points[(i + 1) % 4]);
        drawSpline(arc, tolerance);
    }
}

// The normal's length does not matter, as u and w are normalized after the cross product, but it
// must not be zero, which would leave w without a direction.
void CEditorTools::drawCircle(const CVector& centre, const CVector& normal, float radius, float tolerance)
{
    CVector u = vectorPerpendicularTo(normal);
    CVector w = u.crossProduct(normal);
    u.normalize();
    w.normalize();
    drawEllipse(centre, u * radius, w * radius, tolerance);
}

// ---- The queue ------------------------------------------------------------------------

namespace {

// One queued shape: the record of its kind.
struct SQueuedRenderCall {
    // An entry has room for all four records, but only the one that kind names is current. When a
    // name is reused for another shape, the old record stays behind unread.
    u32 kind;
    CDisplayListPrim_Sphere sphere;
    CDisplayListPrim_Line3D line;
    CDisplayListPrim_Text2D text2D;
    CDisplayListPrim_Text3DPos text3D;
    char name[CEditorTools::kQueueNameLength];   // not terminated at 32 characters
    int framesLeft;
};

SQueuedRenderCall queuedRenderCalls[CEditorTools::kMaxQueuedRenderCalls];
// Entries 0 to the count less one are live, without gaps and in the order they were first added.
int queuedRenderCallCount;

// Finds the entry to fill and restarts its countdown. A live entry of the same name, ignoring
// case, is reused, so queueing "path" each frame replaces one shape instead of adding more; a null
// or empty name takes a new entry each time. Null is returned when a new entry is needed and the
// queue is full, and the callers then drop the shape; a name already queued still finds its entry.
SQueuedRenderCall* findEntry(const char* name, int frames)
{
    SQueuedRenderCall* entry = nullptr;
    if (name && name[0]) {
        for (int i = 0; i < queuedRenderCallCount && !entry; i++)
            if (!strncasecmp(name, queuedRenderCalls[i].name, CEditorTools::kQueueNameLength))
                entry = &queuedRenderCalls[i];
    }
    if (!entry) {
        if (queuedRenderCallCount >= CEditorTools::kMaxQueuedRenderCalls)
            return nullptr;
        entry = &queuedRenderCalls[queuedRenderCallCount++];
    }
    // Needed for a null name, for which nothing is copied and a reused slot would keep its former
    // name.
    memset(entry->name, 0, sizeof entry->name);
    if (name)
        strncpy(entry->name, name, sizeof entry->name);
    entry->framesLeft = frames;
    return entry;
}

// The arguments come as a, b, r, g but are packed as alpha, red, green, blue: 255, 0, 255, 128
// gives 0xFFFF8000. Each must be 0 to 255, as nothing masks them.
u32 scriptColour(int a, int b, int r, int g)
{
    return (u32)a << 24 | (u32)r << 16 | (u32)g << 8 | (u32)b;
}

// The script's names are kept apart from the engine's.
void scriptName(const char* name, char* out, int size)
{
    // The result is never empty: a null or empty name becomes " from script", so script shapes
    // queued without a name share one entry and each replaces the last.
    snprintf(out, size, "%s from script", name ? name : "");
}

} // namespace

// The defaults go in first, since they would overwrite the values that follow. unlit is then set,
// so lighting does not alter the colour.
void CEditorTools::queueSphere(const CVector& centre, float radius, int detail, unsigned int colour, int frames,
                               const char* name)
{
    SQueuedRenderCall* e = findEntry(name, frames);
    if (!e)
        return;
    e->kind = e->sphere.kind = eDLPrimSphere;
    e->sphere.setDefaults();
    e->sphere.centre = centre;
    e->sphere.radius = radius;
    e->sphere.colour = colour;
    e->sphere.detail = detail;
    e->sphere.unlit = true;
}

void CEditorTools::queueLine(const CVector& p1, const CVector& p2, unsigned int colour, int frames, const char* name)
{
    SQueuedRenderCall* e = findEntry(name, frames);
    if (!e)
        return;
    e->kind = e->line.kind = eDLPrimLine3D;
    e->line.setDefaults();
    e->line.start = p1;
    e->line.end = p2;
    e->line.colour = colour;
}

// The text is copied into the entry, so the caller's string need not outlive the call, although
// the entry may be drawn for many frames.
void CEditorTools::queueText2D(const char* text, int x, int y, unsigned int colour, int frames, const char* name)
{
    SQueuedRenderCall* e = findEntry(name, frames);
    if (!e)
        return;
    e->kind = e->text2D.kind = eDLPrimText2D;
    e->text2D.setDefaults();
    e->text2D.colour = colour;
    e->text2D.shadowColour = 0xFF000000u;
    e->text2D.x = x;
    e->text2D.y = y;
    e->text2D.setText(text);
}

// Detail 0 leaves the fineness to be chosen from the size on screen. The local name only has to
// last until findEntry has copied it.
void CEditorTools::dromel_queueSphere(const CVector& point, float radius, const char* name, int frames, int a, int b,
                                      int r, int g)
{
    char full[256];
    scriptName(name, full, sizeof full);
    queueSphere(point, radius, 0, scriptColour(a, b, r, g), frames, full);
}

void CEditorTools::dromel_queueLine(const CVector& p1, const CVector& p2, const char* name, int frames, int a, int b,
                                    int r, int g)
{
    char full[256];
    scriptName(name, full, sizeof full);
    queueLine(p1, p2, scriptColour(a, b, r, g), frames, full);
}

// Fills its entry here, where the sphere and line calls pass theirs on to a queue method.
void CEditorTools::dromel_queueText3D(const char* text, const CVector& position, const char* name, int frames, int a,
                                      int b, int r, int g)
{
    char full[256];
    scriptName(name, full, sizeof full);
    SQueuedRenderCall* e = findEntry(full, frames);
    if (!e)
        return;
    e->kind = e->text3D.kind = eDLPrimText3DPos;
    e->text3D.setDefaults();
    e->text3D.colour = scriptColour(a, b, r, g);
    e->text3D.shadowColour = 0xFF000000u;
    e->text3D.position = position;
    e->text3D.setText(text);
}

// Dropping the count is enough: old records stay in the array until their slots are taken again.
void CEditorTools::clearQueuedRenderCalls()
{
    queuedRenderCallCount = 0;
}

// Counts every entry down by one and removes those that reach 0. An entry queued for 60 frames
// goes on the 60th call, and one queued for 1, 0 or fewer goes on the first. After a removal i
// stays put, because the next entry has moved into its place; moving it on would skip that entry's
// countdown.
void CEditorTools::processQueuedRenderCalls()
{
    for (int i = 0; i < queuedRenderCallCount;) {
        if (--queuedRenderCalls[i].framesLeft > 0) {
            i++;
            continue;
        }
        memmove(&queuedRenderCalls[i], &queuedRenderCalls[i + 1],
                (queuedRenderCallCount - i - 1) * sizeof queuedRenderCalls[0]);
        queuedRenderCallCount--;
    }
}

// Leaves the countdown alone, so a shape's life depends only on calls to processQueuedRenderCalls,
// and calling this twice adds each shape twice. The list takes copies, so entries may change or be
// removed afterwards.
void CEditorTools::addQueuedRenderCallsToDisplayList(CDisplayList& list) const
{
    for (int i = 0; i < queuedRenderCallCount; i++) {
        const SQueuedRenderCall& e = queuedRenderCalls[i];
        switch (e.kind) {
        case eDLPrimSphere: list.addPrim(e.sphere); break;
        case eDLPrimLine3D: list.addPrim(e.line); break;
        case eDLPrimText2D: list.addPrim(e.text2D); break;
        case eDLPrimText3DPos: list.addPrim(e.text3D); break;
        default: break;
        }
    }
}

int CEditorTools::getQueuedRenderCallCount() const
{
    return queuedRenderCallCount;
}

// ---- Message screens ------------------------------------------------------------------------

int wrapMessageText(const ITextFont& font, const char* text, char* out, int maxLines, int lineLength, int pixelWidth)
{
    // Fills rows of lineLength characters in out, which must hold maxLines of them, and returns
    // how many were used; text beyond the last row is dropped. Each row grows by one character at
    // a time and is measured whole. With room for ten characters of equal width, "press any key"
    // overflows at the k, goes back to the space at index 9 and gives "press any" and "key".
    int lines = 0;
    const char* p = text;
    while (*p && lines < maxLines) {
        char* line = out + lines * lineLength;
        int n = 0;
        int lastBreak = -1;   // characters up to the last space that fits
        const char* breakResume = nullptr;
        while (*p && *p != '\n' && n < lineLength - 1) {
            line[n] = *p;
            line[n + 1] = 0;
            // The first character stays even when it is too wide; otherwise a narrow width would
            // use up no text and produce only empty rows.
            if (n > 0 && font.getTextWidth(line) > pixelWidth)
                break;
            if (*p == ' ') {
                lastBreak = n;
                breakResume = p + 1;
            }
            n++;
            p++;
        }
        bool wrapped = *p && *p != '\n';
        // Goes back to the last space and drops it, so the word just begun moves to the next row.
        // A word without a space before it is cut where it stops fitting. A space at index 0 is no
        // break, as it would leave an empty row.
        if (wrapped && lastBreak > 0) {
            n = lastBreak;
            p = breakResume;
        }
        line[n] = 0;
        // The newline is used up with its row, so an empty line in the text becomes one empty row,
        // and a newline at the very end adds none.
        if (*p == '\n')
            p++;
        lines++;
    }
    return lines;
}

// Draws and shows one complete frame under the renderer's lock, so no scene may be open on entry.
// Without a font the screen is only cleared. The text starts two rows below the title: with y at
// 120 and rows of 16, the first line is at 152, and on a screen 480 high the hint is at 480 - 60 -
// 16 = 404.
static void drawMessageFrame(const char* title, unsigned int titleColour, const char (*lines)[160], int lineCount,
                             int x, int y, int lineHeight, const char* hint)
{
    CMini3D::lockMutex();
    CMini3D::beginScene();
    CMini3D::setValidStates();
    CMini3D::clear(3);
    CMini3D::setWindow(0, 0, (float)PIXX, (float)PIXY);
    if (gEdFont) {
        gEdFont->drawText(x, y, titleColour, 0, title);
        for (int k = 0; k < lineCount; k++)
            gEdFont->drawText(x, y + (2 + k) * lineHeight, 0xFFFFFFFF, 0, lines[k]);
        if (hint)
            gEdFont->drawText(x, PIXY - y / 2 - lineHeight, 0xFFFFFFFF, 0, hint);
    }
    CMini3D::endScene();
    CMini3D::toggle();
    CMini3D::unlockMutex();
}

// The length of a developers' prefix at p ("Name::name - ", a class's
// function as their messages begin), or 0.
static int developerPrefixLength(const char* p)
{
    // Takes the longest run of letters, digits, underscores and colons, which must contain "::"
    // and be followed by " - ". "CFoo::bar - Text" gives 9 + 3 = 12, while "Note - Text" gives 0
    // for want of the colons. Comparing colons with q rejects a "::" found later in the text.
    const char* q = p;
    while (*q == '_' || *q == ':' || (*q >= 'A' && *q <= 'Z') || (*q >= 'a' && *q <= 'z') || (*q >= '0' && *q <= '9'))
        q++;
    const char* colons = strstr(p, "::");
    if (q == p || !colons || colons >= q || strncmp(q, " - ", 3) != 0)
        return 0;
    return (int)(q + 3 - p);
}

// Copies the text without its developer prefixes: "Error: CFoo::bar - No file" becomes "Error: No
// file". After a skip the preceding character is a space, so a second prefix directly behind the
// first goes too. Output is cut to size - 1 characters and ended; a size below 1 writes nothing at
// all. The test for the start of the text comes first, so p[-1] is not read there.
void playerMessageText(const char* text, char* out, int size)
{
    if (size < 1)
        return;
    int n = 0;
    for (const char* p = text; *p && n < size - 1;) {
        // A prefix begins the text, a line or a word.
        if (p == text || p[-1] == ' ' || p[-1] == '\n') {
            const int skip = developerPrefixLength(p);
            if (skip > 0) {
                p += skip;
                continue;
            }
        }
        out[n++] = *p++;
    }
    out[n] = 0;
}

// Takes over the screen and loops, drawing a frame and running the idle hook each time, until one
// of two keys is pressed or the game is told to quit. The menu control mode is saved and restored
// around the loop. Without a font no lines are wrapped or drawn, but the screen still waits.
void messageUI(const char* title, const char* text, unsigned int titleColour, const char* hint)
{
    // Drops earlier key presses, which could otherwise close the screen at once; the same call at
    // the end keeps the closing key from whatever runs next.
    clearInput();
    CMini3D::lockMutex();
    // A message can come in the middle of a frame, whose scene has to end before drawMessageFrame
    // begins its own.
    CMini3D::endScene();
    CMini3D::unlockMutex();
    int mode = getMenuControlMode();
    setMenuControlMode(1);
    int x = (int)(0.1f * PIXX);
    int y = (int)(0.25f * PIXY);
    int lineHeight = gEdFont ? (int)(gEdFont->getNominalHeight() * gEdFont->getScale()) : 0;
    // Static, so one message screen at a time can use it. The row length must match the type
    // drawMessageFrame takes.
    static char lines[12][160];
    // The text keeps the same margin on both sides: on a screen 640 wide, x is 64 and a line may
    // take 512 pixels.
    int lineCount = gEdFont ? wrapMessageText(*gEdFont, text, &lines[0][0], 12, 160, PIXX - 2 * x) : 0;
    // The player confirms; a program told to stop does not wait.
    for (;;) {
        drawMessageFrame(title, titleColour, lines, lineCount, x, y, lineHeight, hint);
        if (gMessageScreenIdleHook)
            gMessageScreenIdleHook();
        // Tested after drawing, so the message is shown at least once even when the game is
        // already quitting.
        if (gKey.debounce(28) || gKey.debounce(1) || gameQuitRequested())
            break;
    }
    setMenuControlMode(mode);
    clearInput();
}

// message must have room for kMessageLength + 1 characters; longer text is cut to fit and still
// ended.
static void formatMessage(char* message, const char* format, va_list args)
{
    vsnprintf(message, CEditorTools::kMessageLength + 1, format, args);
}

// Printed in pieces: the debug output's own formatting keeps less.
static void printMessage(const char* label, const char* message)
{
    debugPrint(label);
    debugPrint(message);
    debugPrint("\n");
}

// Returns only when the message screen closes. The text is printed first, so it is already in the
// debug output while the screen waits.
void CEditorTools::warning(const char* format, ...)
{
    char message[kMessageLength + 1];
    va_list args;
    va_start(args, format);
    formatMessage(message, format, args);
    va_end(args);
    printMessage("**WARNING**: ", message);
    messageUI("Warning", message, warningTextColor);
}

void CEditorTools::error(const char* format, ...)
{
    char message[kMessageLength + 1];
    va_list args;
    va_start(args, format);
    formatMessage(message, format, args);
    va_end(args);
    printMessage("**ERROR**: ", message);
    messageUI("Error", message, errorTextColor);
}

// The fatal exit prints the error here; its own screen shows the text, so it
// waits on no message screen (one would hold a headless run for ever, and
// draw with the renderer that may be what failed).
static void printFatalError(const char* report, const char* sourceFile, int sourceLine)
{
    if (!gEd)
        return;
    char message[CEditorTools::kMessageLength + 1];
    snprintf(message, sizeof message, "FATAL ERROR\n%s\nFile: %s line: %d", report, sourceFile, sourceLine);
    printMessage("**ERROR**: ", message);
}

// Static, so the address given to install stays valid for the whole run.
static const SFatalErrorEcho kFatalErrorEcho = { printFatalError };

void installFatalErrorEcho()
{
    gFatalErrorEcho.install(&kFatalErrorEcho);
}

// ---- Utilities ---------------------------------------------------------------------------

void CEditorTools::formatMemorySizeStringApprox(double bytes, char* out)
{
    // Picks the unit and the decimals by size: two decimals below 10 of a unit, none from there
    // on. 1536 gives 1.50KB, 20480 gives 20KB and 1572864 gives 1.50MB. A precision with a dot and
    // no digits counts as 0, so "%2.lf" prints a whole number. out must hold kMemorySizeTextLength
    // characters.
    const double K = 1024.0;
    const int n = kMemorySizeTextLength;
    if (bytes < 1)
        snprintf(out, n, "0");
    else if (bytes < 1024)
        snprintf(out, n, "%db", (int)bytes);
    else if (bytes < 10240)
        snprintf(out, n, "%1.2fKB", bytes / K);
    else if (bytes < 102400)
        snprintf(out, n, "%2.lfKB", bytes / K);
    else if (bytes < 1048576)
        snprintf(out, n, "%3.0fKB", bytes / K);
    else if (bytes < 10485760)
        snprintf(out, n, "%1.2fMB", bytes / (K * K));
    else if (bytes < 104857600)
        snprintf(out, n, "%2.lfMB", bytes / (K * K));
    else if (bytes < 1073741824)
        snprintf(out, n, "%3.0fMB", bytes / (K * K));
    else
        snprintf(out, n, "%1.2fGB", bytes / (K * K * K));
}

// The copy is not limited, so out must hold at least 50 characters, the end included.
void CEditorTools::getMemUsageInfo(char* out)
{
    strcpy(out, "No memory debug info available for this compiler.");
}

// A counter instead of a flag, so busy sections can nest; each call needs its endBusy.
void CEditorTools::beginBusy()
{
    gBusyCounter++;
}

void CEditorTools::endBusy()
{
    gBusyCounter--;
}

void CEditorTools::defaultColors()
{
    warningTextColor = 0xFFFFFFFF;
    errorTextColor = 0xFFFFFFFF;
}

// ---- Script bindings -------------------------------------------------------------------

namespace {

// The tools a member call runs on: only the one instance scripts know.
bool isTheTools(u32 address)
{
    // The script's 32-bit address is widened and compared, never followed, so a wrong value does
    // no harm here.
    return (CEditorTools*)(uintptr_t)address == gEd;
}

// Gives back gEd instead of the script's own address, or null when the check fails, in which case
// the proxies call nothing.
CEditorTools* scriptTools(const CScriptArgs& args, const char* function)
{
    return scriptObjectAddress(args, 0, "CEditorTools", function, isTheTools) ? gEd : nullptr;
}

const char* scriptText(const CScriptArgs& args, int slot, const char* function)
{
    return scriptStringArgument(args, slot, "CEditorTools", function);
}

// Slots: this, the point (3), the radius, the name, frames, a, b, r, g.
void CEditorTools_dromel_queueSphere_proxy(void* block)
{
    // A vector fills three slots, which is why the radius follows the point at 4. A failed check
    // on the tools leaves name null without looking at the string, so the one test below guards
    // the whole call.
    CScriptArgs args(block);
    CEditorTools* tools = scriptTools(args, "dromel_queueSphere");
    const char* name = tools ? scriptText(args, 5, "dromel_queueSphere") : nullptr;
    if (name)
        tools->dromel_queueSphere(args.getVector(1), args.getFloat(4), name, args.getInt(6), args.getInt(7),
                                  args.getInt(8), args.getInt(9), args.getInt(10));
}

// Slots: this, two points (3 each), the name, frames, a, b, r, g.
void CEditorTools_dromel_queueLine_proxy(void* block)
{
    CScriptArgs args(block);
    CEditorTools* tools = scriptTools(args, "dromel_queueLine");
    const char* name = tools ? scriptText(args, 7, "dromel_queueLine") : nullptr;
    if (name)
        tools->dromel_queueLine(args.getVector(1), args.getVector(4), name, args.getInt(8), args.getInt(9),
                                args.getInt(10), args.getInt(11), args.getInt(12));
}

// Slots: this, the text, the position (3), the name, frames, a, b, r, g.
void CEditorTools_dromel_queueText3D_proxy(void* block)
{
    // The text is checked before the name, and a failure at either leaves name null, so a single
    // test is enough.
    CScriptArgs args(block);
    CEditorTools* tools = scriptTools(args, "dromel_queueText3D");
    const char* text = tools ? scriptText(args, 1, "dromel_queueText3D") : nullptr;
    const char* name = text ? scriptText(args, 5, "dromel_queueText3D") : nullptr;
    if (name)
        tools->dromel_queueText3D(text, args.getVector(2), name, args.getInt(6), args.getInt(7), args.getInt(8),
                                  args.getInt(9), args.getInt(10));
}

} // namespace

// Makes the tools known to scripts: first the class, then the variable whose declaration names it,
// then the functions. The rounding turns the size of 1 that an empty class has into (1 + 3) & ~3 =
// 4. A failed export of the variable is fatal.
void CEditorTools::initClass()
{
    // The class has no data; scripts see it a word long, as every class is.
    scriptExportClass("CEditorTools", nullptr, (int)((sizeof(CEditorTools) + 3) & ~3u));
    gGVars->insertBool("Debug", "Render Queued Render Calls", &renderQueuedRenderCallsFlag);
    // Starts empty, so the fatal message below has a valid string even if no reason is written.
    char why[256] = "";
    if (!DromelVirtualMachine::exportGlobalVariable("CEditorTools editorTools", gEd, nullptr, why))
        GTFO("Can't export editorTools: %s", why);
    // The order of the parameters here fixes the slots the proxy reads, so the two must change
    // together; the same goes for the two declarations below. The colour runs a, b, r, g, as
    // scriptColour takes it.
    scriptExportNativeFunction("CEditorTools",
                               "void queueSphere(Vector point, float radius, String name, int howManyFrames = 60, "
                               "int a = 255, int b = 255, int r = 255, int g = 255)",
                               CEditorTools_dromel_queueSphere_proxy);
    scriptExportNativeFunction("CEditorTools",
                               "void queueLine(Vector point1, Vector point2, String name, int howManyFrames = 60, "
                               "int a = 255, int b = 255, int r = 255, int g = 255)",
                               CEditorTools_dromel_queueLine_proxy);
    scriptExportNativeFunction("CEditorTools",
                               "void queueText3D(String text, Vector worldPosition, String name, "
                               "int howManyFrames = 60, int a = 255, int b = 255, int r = 255, int g = 255)",
                               CEditorTools_dromel_queueText3D_proxy);
}
