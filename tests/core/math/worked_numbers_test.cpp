// The worked examples of the geometry, math-utility and time-factor contracts,
// one table: each row computes some numbers and names the values they must
// have. Truth values are 1 and 0; "about" values carry a tolerance.

#include <math.h>

#include <vector>

#include "console/host.h"
#include "core/math/box3d.h"
#include "core/math/mathutil.h"
#include "core/math/quat.h"
#include "core/math/spline.h"
#include "core/math/xform.h"
#include "core/timefact.h"
#include "support/math_support.h"
#include "support/test_support.h"

namespace {

// Vectors, matrices, boxes, flags and factors are all flattened to a list of doubles, so one table
// type and one comparison loop serve them. Float to double is exact, so a row can still demand an
// exact float result. The expected value must then be the float too: 0.8f and 0.8 differ once
// widened.
typedef std::vector<double> Values;

// One row of the table. compute is a plain function pointer, which a lambda converts to only when
// it captures nothing, so a row builds its own inputs. Rows that use gRandomNumber or gTimeFactor
// must set those globals themselves and not rely on the row before.
struct SWorkedNumber {
    const char* what;
    Values (*compute)();
    Values expected;
    // One tolerance covers all values of the row, so flags and counts in a row with a tolerance
    // are compared loosely too.
    double tolerance;   // 0: exact
};

// The of() overloads fix the order in which components appear in a row's expected list.
Values of(const CVector& v) { return { v.x, v.y, v.z }; }
Values of(const CEulerAngles& a) { return { a.pitch, a.heading, a.bank }; }
Values of(const CQuat& q) { return { q.w, q.x, q.y, q.z }; }
// Copies the nine elements in storage order.
Values of(const CMatrix& m) { return Values(m.m, m.m + 9); }
Values of(const CBoundingBox3D& b) { return { b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z }; }
// Takes the 3x3 part of the transform only: e[3], e[7] and e[11] are skipped, and so is the last
// row, e[12] to e[15]. Rows that check the translation too join extractTrans() to this.
Values rowsOf(const CXForm& x) { return { x.e[0], x.e[1], x.e[2], x.e[4], x.e[5], x.e[6], x.e[8], x.e[9], x.e[10] }; }
// The first list is taken by value and extended, so the caller's list stays as it was and the
// values of b follow those of a.
Values join(Values a, const Values& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const CBoundingBox3D kCentredUnitBox = { CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f) };
const double kSqrt2 = 1.4142135623730951;
const double kSqrtHalf = 0.7071067811865476;

// Angles are in radians, in the order of CEulerAngles: pitch, heading, bank.
CMatrix matrixOf(float pitch, float heading, float bank)
{
    CMatrix m;
    m.genMatrix(CEulerAngles(pitch, heading, bank));
    return m;
}

// Reads exactly nine floats from the pointer, so the caller's array must have at least that many.
CMatrix matrixOfRows(const float* rows)
{
    CMatrix m;
    for (int i = 0; i < 9; i++)
        m.m[i] = rows[i];
    return m;
}

CMatrix lookIn(const CVector& d)
{
    CMatrix m;
    m.setupToLookInDirection(d);
    return m;
}

// Columns of a CMatrix: body X, Y, Z.
Values columnsOf(const CMatrix& m)
{
    return join(join(of(m.getBodyXAxisInInertialSpace()), of(m.getBodyYAxisInInertialSpace())),
                of(m.getBodyZAxisInInertialSpace()));
}

// Returns the result of boxesIntersect unchanged, so true means that the two boxes meet. The first
// box stays unturned at the origin; the second is moved x along the X axis and turned about the
// vertical by heading.
bool boxesApart(float x, float heading)
{
    return boxesIntersect(kCentredUnitBox, CVector(0, 0, 0), kMatrixIdentity, kCentredUnitBox, CVector(x, 0, 0),
                          matrixOf(0, heading, 0));
}

// gTimeFactor is shared by the whole program, so a factor, ramp or cheat set by an earlier row
// could carry over. Time-factor rows call this first to start from the reset state.
CTimeFactor& freshTimeFactor()
{
    gTimeFactor->reset();
    return *gTimeFactor;
}

// The lambdas run when the test walks the table, not while the table is being initialized, so the
// globals they touch are changed only during the test.
const SWorkedNumber kWorkedNumbers[] = {
    // ---- Vectors and direction matrices ----
    { "normalize and setLength of the zero vector", [] {
          // A zero vector has no direction to scale, so both calls must leave it zero instead of
          // dividing by its length, which would give NaN.
          CVector a(0, 0, 0), b(0, 0, 0);
          a.normalize();
          b.setLength(5);
          return join(of(a), of(b));
      }, { 0, 0, 0, 0, 0, 0 }, 0 },
    { "the product of two vectors is their dot product",
      [] { return Values{ CVector(1, 2, 3) * CVector(4, 5, 6) }; }, { 32 }, 0 },
    { "cross product", [] { return of(CVector(1, 0, 0).crossProduct(CVector(0, 1, 0))); }, { 0, 0, 1 }, 0 },
    { "division multiplies by the reciprocal",
      [] { return Values{ (CVector(1, 1, 1) / 3.0f).x == 1.0f * (1.0f / 3.0f) ? 1.0 : 0.0 }; }, { 1 }, 0 },
    { "shared constants", [] {
          // 2147483648 is 2 to the power 31, which a float holds exactly, so this row needs no
          // tolerance.
          return join(join(of(kMaxVector), of(kUnitVectorX)), join(of(kUnitVectorZ), of(kZeroVector)));
      }, { 2147483648.0, 2147483648.0, 2147483648.0, 1, 0, 0, 0, 0, 1, 0, 0, 0 }, 0 },
    { "heading pi/2 faces +X", [] { return of(matrixOf(0, kPiOver2, 0).getBodyZAxisInInertialSpace()); },
      { 1, 0, 0 }, 1e-6 },
    { "a positive pitch tilts the nose down", [] { return of(matrixOf(kPiOver2, 0, 0).getBodyZAxisInInertialSpace()); },
      { 0, -1, 0 }, 1e-6 },
    { "a positive bank turns body X toward +Y", [] { return of(matrixOf(0, 0, kPiOver2).getBodyXAxisInInertialSpace()); },
      { 0, 1, 0 }, 1e-6 },
    { "pitch pi/2, heading 0.3, bank 0.2 extracts with the vertical turns merged",
      [] { return of(matrixOf(kPiOver2, 0.3f, 0.2f).extractPBH()); }, { kPiOver2, 0.1, 0 }, 1e-6 },
    { "look straight up", [] { return columnsOf(lookIn(CVector(0, 1, 0))); }, { 1, 0, 0, 0, 0, -1, 0, 1, 0 }, 0 },
    { "look straight down", [] { return columnsOf(lookIn(CVector(0, -1, 0))); }, { 1, 0, 0, 0, 0, 1, 0, -1, 0 }, 0 },
    { "look along +X", [] { return columnsOf(lookIn(CVector(1, 0, 0))); }, { 0, 0, -1, 0, 1, 0, 1, 0, 0 }, 0 },
    { "isBadRotMatrix: identity, row 0 scaled by 1.006, one column negated; isMirrored of the last", [] {
          // Scaling one row breaks its unit length, which makes the matrix bad. Negating a column
          // keeps the rows at unit length and at right angles, so isBadRotMatrix accepts it; only
          // the determinant of -1 gives it away, and that is what isMirrored reports.
          const float scaled[9] = { 1.006f, 0, 0, 0, 1, 0, 0, 0, 1 };
          const float mirrored[9] = { -1, 0, 0, 0, 1, 0, 0, 0, 1 };
          return Values{ (double)kMatrixIdentity.isBadRotMatrix(), (double)matrixOfRows(scaled).isBadRotMatrix(),
                         (double)matrixOfRows(mirrored).isBadRotMatrix(), (double)matrixOfRows(mirrored).isMirrored() };
      }, { 0, 1, 0, 1 }, 0 },
    { "fRand from seed 1 stores 1103527590", [] {
          // The seed is set here so that the draw is repeatable. The stored number is scaled to
          // the range: 1103527590 / 2147483648 is about 0.51387, and 2 + 4 * 0.51387 is about
          // 4.0555.
          gRandomNumber = 1;
          float r = fRand(2.0f, 6.0f);
          return Values{ (double)gRandomNumber, r };
      }, { 1103527590.0, 2.0 + 4.0 * 1103527590.0 / 2147483648.0 }, 1e-6 },

    // ---- Transforms ----
    { "(0, 0, 1) turned by heading pi/2 and moved to (1, 2, 3)", [] {
          CXForm x;
          // The turn comes before the move: (0, 0, 1) becomes (1, 0, 0), and adding (1, 2, 3)
          // gives (2, 2, 3). Moving first would turn the offset as well.
          x.setupLocalToParent(CVector(1, 2, 3), CEulerAngles(0, kPiOver2, 0));
          return of(CVector(0, 0, 1) * x);
      }, { 2, 2, 3 }, 1e-6 },
    { "setupRotY(0.5) turns (0, 0, 1) to (sin, 0, cos)", [] {
          CXForm x;
          x.setupRotY(0.5f);
          return of(CVector(0, 0, 1) * x);
      }, { sin(0.5), 0, cos(0.5) }, 1e-7 },
    { "inverse of setupScale(2) is setupScale(0.5)", [] {
          CXForm x;
          // Powers of two keep the reciprocal exact, so the inverse can be compared without a
          // tolerance.
          x.setupScale(2);
          CXForm i = inverse(x);
          return join(rowsOf(i), of(i.extractTrans()));
      }, { 0.5, 0, 0, 0, 0.5, 0, 0, 0, 0.5, 0, 0, 0 }, 0 },
    { "setupLocalToParent facing straight down", [] {
          CXForm x;
          // The second argument is a direction here, not angles. The rows of the transform hold
          // the body axes, so the third row is the direction (0, -1, 0) itself, and the first two
          // match the columns of the matrix in the row that looks straight down.
          x.setupLocalToParent(CVector(4, 5, 6), CVector(0, -1, 0));
          return join(rowsOf(x), of(x.extractTrans()));
      }, { 1, 0, 0, 0, 0, 1, 0, -1, 0, 4, 5, 6 }, 0 },
    { "transforms differing only in the fourth column compare equal", [] {
          CXForm a = kXFormIdentity, b = kXFormIdentity;
          // Elements 3 and 15 belong to the fourth column, which the comparison must leave out;
          // for an affine transform it carries no information.
          b.e[3] = 7;
          b.e[15] = 9;
          return Values{ (double)(a == b) };
      }, { 1 }, 0 },

    // ---- Quaternions ----
    { "extractAngleAndAxis of (-1, 0, 0, 0)", [] {
          float angle;
          CVector axis;
          // A w of -1 is the identity rotation, just as 1 is. Taking twice the arc cosine of w
          // would give 2pi, but the angle must come out as 0, with a zero axis since no axis is
          // defined.
          CQuat(-1, 0, 0, 0).extractAngleAndAxis(&angle, &axis);
          return join(Values{ angle }, of(axis));
      }, { 0, 0, 0, 0 }, 1e-6 },
    { "rotate +X into -X", [] { return of(quatRotVectorIntoVector(CVector(1, 0, 0), CVector(-1, 0, 0))); },
      { 0, 0, 0, 1 }, 0 },
    { "rotate +Y into -Y", [] { return of(quatRotVectorIntoVector(CVector(0, 1, 0), CVector(0, -1, 0))); },
      { 0, 0, 0, -1 }, 0 },
    { "slerp(p, -p, 0.5) is p", [] {
          CQuat p = euler2quat_L2P(CEulerAngles(0.3f, 1.1f, -0.4f));
          // p and -p are the same rotation with a dot product of -1. Slerp has to flip one sign to
          // take the short way; a plain blend at 0.5 would cancel to zero. The differences are
          // returned so that the expected values are simply zeros.
          CQuat s = slerp(p, CQuat(-p.w, -p.x, -p.y, -p.z), 0.5f);
          return Values{ s.w - p.w, s.x - p.x, s.y - p.y, s.z - p.z };
      }, { 0, 0, 0, 0 }, 1e-6 },
    { "slerp with t = 1.5 returns q without the sign flip",
      [] { return of(slerp(CQuat(1, 0, 0, 0), CQuat(-0.6f, 0, 0.8f, 0), 1.5f)); }, { -0.6f, 0, 0.8f, 0 }, 0 },
    { "squad control point of three equal keys", [] {
          CQuat q = euler2quat_L2P(CEulerAngles(0.2f, -0.7f, 0.5f));
          // With equal neighbours there is no change of rotation to smooth, so the control point
          // falls on the key itself.
          CQuat s = squad_computeIntermediatePoint(q, q, q);
          return Values{ s.w - q.w, s.x - q.x, s.y - q.y, s.z - q.z };
      }, { 0, 0, 0, 0 }, 1e-6 },
    { "tween of uniform scales 1 and 3 at 0.5 has rows of length 2", [] {
          CXForm a, b;
          // A pure rotation has scale 1, so the tween has to blend a turn and a scale at the same
          // time. Halfway between scales 1 and 3 is 2.
          a.setupRotY(0.2f);
          b.setupScale(3);
          CXForm t = xformTween(a, b, 0.5f);
          // Row lengths are measured instead of elements because the blended rotation spreads the
          // scale over a row, while the length of the row still shows it.
          Values lengths;
          for (int r = 0; r < 3; r++)
              lengths.push_back(CVector(t.e[4 * r], t.e[4 * r + 1], t.e[4 * r + 2]).length());
          return lengths;
      }, { 2, 2, 2 }, 1e-6 },

    // ---- Bounding boxes ----
    { "corners 0, 7 and 5 of (1, 2, 3)...(4, 5, 6)", [] {
          CBoundingBox3D b = { CVector(1, 2, 3), CVector(4, 5, 6) };
          // The bits of the corner number choose min or max: bit 0 for x, bit 1 for y, bit 2 for
          // z. Corner 5 is binary 101, so it takes max x, min y and max z: (4, 2, 6).
          return join(join(of(b.corner(0)), of(b.corner(7))), of(b.corner(5)));
      }, { 1, 2, 3, 4, 5, 6, 4, 2, 6 }, 0 },
    { "empty box plus one point", [] {
          CBoundingBox3D b;
          // Emptying must come before the first add, so that the first point becomes both min and
          // max whatever the box held earlier.
          b.empty();
          b.add(CVector(1, -2, 3));
          return of(b);
      }, { 1, -2, 3, 1, -2, 3 }, 0 },
    { "shrink(1, 0.5) of (0, 0, 0)...(1, 4, 1)", [] {
          CBoundingBox3D b = { CVector(0, 0, 0), CVector(1, 4, 1) };
          // The box shrinks about its centre (0.5, 2, 0.5): sides of 1, 4 and 1 become 0.5, 2 and
          // 0.5, so y runs from 1 to 3.
          b.shrink(1, 0.5f);
          return of(b);
      }, { 0.25, 1, 0.25, 0.75, 3, 0.75 }, 0 },
    { "codePoint beyond min.x and max.y", [] { return Values{ (double)kUnitBox.codePoint(CVector(-1, 2, 0.5f)) }; },
      { 9 }, 0 },
    { "rayIntersect through the x face", [] {
          CVector n;
          // The result is a fraction of the ray's delta, not a distance: the face x = 0 is 2 away
          // and the delta is 4 long, which gives 0.5. The normal points out of the box, against
          // the ray.
          float t = kUnitBox.rayIntersect(CVector(-2, 0.5f, 0.5f), CVector(4, 0, 0), &n);
          return join(Values{ t }, of(n));
      }, { 0.5, -1, 0, 0 }, 0 },
    { "rayIntersect of a segment that ends before the face",
      [] { return Values{ kUnitBox.rayIntersect(CVector(-2, 0.5f, 0.5f), CVector(1, 0, 0), nullptr) }; },
      { 1e37f }, 0 },
    { "rayIntersect from inside", [] {
          CVector n;
          // A start inside the box counts as a hit at 0. No face was crossed, so the normal is the
          // reversed unit direction: (3, 0, 4) has length 5, which gives (-0.6, 0, -0.8).
          float t = kUnitBox.rayIntersect(CVector(0.5f, 0.5f, 0.5f), CVector(3, 0, 4), &n);
          return join(Values{ t }, of(n));
      }, { 0, -0.6, 0, -0.8 }, 1e-7 },
    { "rayIntersect through an edge reports the x face", [] {
          CVector n;
          // The planes x = 0 and y = 0 are both reached after 1 of 4 units, at 0.25. The expected
          // normal fixes how this tie is settled.
          float t = kUnitBox.rayIntersect(CVector(-1, -1, 0.5f), CVector(4, 4, 0), &n);
          return join(Values{ t }, of(n));
      }, { 0.25, -1, 0, 0 }, 0 },
    { "sphere touching the unit box, and one just short", [] {
          // The nearest point of the box is (1, 0.5, 0.5), at distance 1 from the centre. Touching
          // counts as intersecting, so radius 1 passes and 0.999 does not.
          return Values{ (double)kUnitBox.intersectsSphere(CVector(2, 0.5f, 0.5f), 1.0f),
                         (double)kUnitBox.intersectsSphere(CVector(2, 0.5f, 0.5f), 0.999f) };
      }, { 1, 0 }, 0 },
    { "classifyPlane y = 1, 0 and 0.5", [] {
          // The unit box spans 0 to 1 in y. A plane that only touches a face leaves the box wholly
          // on one side: -1 behind the plane, 1 in front, and 0 when the plane cuts through.
          CVector up(0, 1, 0);
          return Values{ (double)kUnitBox.classifyPlane(up, 1), (double)kUnitBox.classifyPlane(up, 0),
                         (double)kUnitBox.classifyPlane(up, 0.5f) };
      }, { -1, 1, 0 }, 0 },
    { "boxesIntersect: turned box at 1.2 and 1.21, unturned at 1 and 1.0001", [] {
          // Turned by 45 degrees, the second box reaches 0.7071 along X in place of 0.5. Together
          // with the first box's 0.5 that is 1.2071, so 1.2 meets and 1.21 does not. Unturned, the
          // limit is 1, and touching counts as meeting.
          return Values{ (double)boxesApart(1.2f, kPi / 4), (double)boxesApart(1.21f, kPi / 4),
                         (double)boxesApart(1.0f, 0), (double)boxesApart(1.0001f, 0) };
      }, { 1, 0, 1, 0 }, 0 },
    { "box turned by 45 degrees and moved to (10, 0, 0)", [] {
          CBoundingBox3D in = { CVector(-1, -1, -1), CVector(1, 1, 1) }, out;
          CXForm x;
          x.setupLocalToParent(CVector(10, 0, 0), CEulerAngles(0, kPi / 4, 0));
          // The result is the axis-aligned box around the turned corners. Corners 1 out in both x
          // and z lie sqrt(2) from the vertical axis, so x and z widen to that while y keeps its
          // extent.
          out.setToTransformedBox(in, x);
          return of(out);
      }, { 10 - kSqrt2, -1, -kSqrt2, 10 + kSqrt2, 1, kSqrt2 }, 1e-5 },

    // ---- Splines and Bezier measures ----
    { "angleRadians with weights (0, 1, 0, 0) and with 3 and -3 blended", [] {
          CSpline a = { 0, 1, 0, 0 }, b = { 0.5f, 0.5f, 0, 0 };
          // Angles blend along the shorter arc. From 3 to -3 that is 0.2832 through pi, not 6
          // through zero, so the midpoint lies at pi and comes back as -pi. A plain average would
          // give 0, the opposite direction.
          return Values{ a.angleRadians(0.4f, 1.3f, 2.0f, 5.0f), b.angleRadians(3.0f, -3.0f, 0, 0) };
      }, { 1.3f, -kPi }, 1e-6 },
    { "straight Bezier: length 3, parameter 0.5 for length 1.5", [] {
          // Evenly spaced control points on a line make the curve move at constant speed, so half
          // the length is reached at parameter 0.5.
          CVector p0(0, 0, 0), p1(1, 0, 0), p2(2, 0, 0), p3(3, 0, 0);
          float s;
          int found = approxBezierParamForLength(p0, p1, p2, p3, 1.5f, &s, 0.001f);
          return Values{ approxBezierLength(p0, p1, p2, p3, 0.001f), (double)found, s };
      }, { 3, 1, 0.5 }, 1e-6 },
    { "parameter for a length beyond the curve, and for length 0", [] {
          CVector p0(0, 0, 0), p1(1, 0, 0), p2(2, 0, 0), p3(3, 0, 0);
          float beyond, zero;
          // When the curve is too short the function returns 0, and the output holds the length of
          // the curve, 3, instead of a parameter. Callers must check the return value before using
          // it.
          int a = approxBezierParamForLength(p0, p1, p2, p3, 5.0f, &beyond, 0.001f);
          int b = approxBezierParamForLength(p0, p1, p2, p3, 0.0f, &zero, 0.001f);
          return Values{ (double)a, beyond, (double)b, zero };
      }, { 0, 3, 1, 0 }, 1e-6 },
    { "four equal control points", [] {
          // A curve that never moves has length 0. Length 0 is still found, at parameter 0, while
          // length 2 is not found and the output holds the curve's length, 0.
          CVector p(1, 2, 3);
          float s0, s1;
          int a = approxBezierParamForLength(p, p, p, p, 0.0f, &s0, 0.001f);
          int b = approxBezierParamForLength(p, p, p, p, 2.0f, &s1, 0.001f);
          return Values{ approxBezierLength(p, p, p, p, 0.001f), (double)a, s0, (double)b, s1 };
      }, { 0, 1, 0, 0, 0 }, 0 },
    { "closest time: beyond the end, on the curve at 0.5, and against a smaller best", [] {
          CVector p0(0, 0, 0), p1(1, 1, 0), p2(2, 1, 0), p3(3, 0, 0);
          C3DCubicSpline s;
          s.setupBezier(p0, p1, p2, p3);
          // The best distance is passed by reference and lowered when a closer point is found, so
          // the three searches need separate variables; a shared one would let the first result
          // hide the later ones.
          float best = 1e30f;
          float beyond = s.findClosestTimeOnSegment(CVector(5, -1, 0), best, p0, p1, p2, p3, 0, 1);
          float bestOn = 1e30f;
          float on = s.findClosestTimeOnSegment(s.evaluate(0.5f), bestOn, p0, p1, p2, p3, 0, 1);
          float small = 1e-9f;
          // Nothing on the curve comes closer than the given best, so the search returns -1 and
          // leaves the best untouched. Callers can use that to search several segments and keep
          // the overall winner.
          float none = s.findClosestTimeOnSegment(CVector(1, 3, 0), small, p0, p1, p2, p3, 0, 1);
          return Values{ beyond < 1.0f && beyond > 0.99f ? 1.0 : 0.0, on, bestOn, none, small };
      }, { 1, 0.5, 0, -1, 1e-9f }, 0 },

    // ---- Math utilities ----
    { "wrapPi of pi, -pi, 3pi/2, 7pi and -10", [] {
          // Both ends of the range, pi and -pi, are left as they are. Other angles move by whole
          // turns: 3pi/2 - 2pi is -pi/2, and -10 + 4pi is about 2.5664.
          return Values{ wrapPi(kPi), wrapPi(-kPi), wrapPi(3 * kPi / 2), wrapPi(7 * kPi), wrapPi(-10.0f) };
      }, { kPi, -kPi, -kPiOver2, -kPi, 2.5663706 }, 1e-5 },
    { "wrapPi leaves pi bit for bit", [] { return Values{ wrapPi(kPi) == kPi ? 1.0 : 0.0 }; }, { 1 }, 0 },
    { "wrap2Pi of -0.5, 2pi and 13", [] { return Values{ wrap2Pi(-0.5f), wrap2Pi(k2Pi), wrap2Pi(13.0f) }; },
      { k2Pi - 0.5f, 0, 0.43362939 }, 1e-5 },
    { "delta2Orient of zero, up and +X", [] {
          // A positive pitch looks down, so straight up is -pi/2. The zero vector has no direction
          // and is given the orientation that looks straight down.
          return join(join(of(delta2Orient(CVector(0, 0, 0))), of(delta2Orient(CVector(0, 1, 0)))),
                      of(delta2Orient(CVector(1, 0, 0))));
      }, { kPiOver2, 0, 0, -kPiOver2, 0, 0, 0, kPiOver2, 0 }, 0 },
    { "orient2Delta of pitch pi/2 points down whatever the heading",
      [] { return of(orient2Delta(CEulerAngles(kPiOver2, 1.2f, 0.4f))); }, { 0, -1, 0 }, 1e-6 },
    { "lag reaches the target when rate * dt >= 1 or the rate is not positive",
      [] { return Values{ lag(5, 2, 1, 0.5f), lag(5, 0, 1, 0.1f), lag(5, 2, 1, 0.1f) }; }, { 5, 5, 1.8 }, 1e-6 },
    { "aRateLimit from 3 toward -3 through pi, modes 0, 2 and 1", [] {
          // Through pi, -3 lies only 0.2832 beyond 3, which is within one step of 1, so the target
          // is reached in all three modes. Modes 0 and 2 return it unwrapped as 3 + 0.2832, mode 1
          // as -3.
          return Values{ aRateLimit(-3, 1, 3, 1, 0), aRateLimit(-3, 1, 3, 1, 2), aRateLimit(-3, 1, 3, 1, 1) };
      }, { 3.2831853, 3.2831853, -3.0 }, 1e-5 },
    { "rateLimit with a negative rate", [] { return Values{ rateLimit(100, -2, 1, 0.5f) }; }, { 0 }, 0 },
    { "lagGracefully", [] {
          // Half of each difference would be 0.5, -0.5 and 0.005. The first two are held to 0.2 *
          // 0.5 = 0.1 in size with their sign kept; the third is below that limit and passes
          // unchanged.
          return of(lagGracefully(CEulerAngles(0, 0, 0), CEulerAngles(1, -1, 0.01f), 0.5f, 0.2f, 0.5f));
      }, { 0.1, -0.1, 0.005 }, 1e-7 },
    { "iRand(3, 3) and iRand(5, 2)", [] {
          gRandomNumber = 77;
          // A range with no room, or with its bounds reversed, gives the first bound.
          return Values{ (double)iRand(3, 3), (double)iRand(5, 2) };
      }, { 3, 5 }, 0 },
    { "randChoice and perturbVector(v, 0) that take no draw", [] {
          const float w[3] = { 1, 0, 0 };
          // An arbitrary marker: the row reads it back after the calls, and finding it unchanged
          // shows that none of them advanced the random sequence.
          gRandomNumber = 4242;
          int a = randChoice(1, w), b = randChoice(0, w), c = randChoice(3, w);
          CVector v = perturbVector(CVector(1, 2, 3), 0.0f);
          return join(Values{ (double)a, (double)b, (double)c, (double)gRandomNumber }, of(v));
      }, { 0, 0, 0, 4242, 1, 2, 3 }, 0 },
    { "vectorPerpendicularTo of zero, (0, 0, 5) and (3, 1, 2)", [] {
          // The results are perpendicular but not unit length: (3, 1, 2) gives (-2, 0, 3), whose
          // dot product with it is -6 + 6 = 0. Normalize the result where a unit vector is needed.
          return join(join(of(vectorPerpendicularTo(CVector(0, 0, 0))), of(vectorPerpendicularTo(CVector(0, 0, 5)))),
                      of(vectorPerpendicularTo(CVector(3, 1, 2))));
      }, { 0, 0, 0, 0, -5, 0, -2, 0, 3 }, 0 },
    { "computeNormal of collinear points",
      [] { return of(computeNormal(CVector(0, 0, 0), CVector(1, 1, 1), CVector(2, 2, 2))); }, { 0, 0, 0 }, 0 },

    // ---- Matrix routines, box fitting, launch velocities ----
    { "invertMatrix3x4 ignores the fourth column and writes (0, 0, 0, 1)", [] {
          // The translation is the last row, and its inverse is the negated translation times the
          // inverted 3x3 part: -1 * 0.5, -2 * 0.25 and -3 * 0.125. The values 5, 6, 7 and 9 must
          // leave no trace in the output.
          float m[16] = { 2, 0, 0, 5, 0, 4, 0, 6, 0, 0, 8, 7, 1, 2, 3, 9 }, out[16];
          invertMatrix3x4(out, m);
          return Values(out, out + 16);
      }, { 0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, 0.125, 0, -0.5, -0.5, -0.375, 1 }, 0 },
    { "best box of no points, and of one point", [] {
          CBoundingBox3D none, one;
          CMatrix m0, m1;
          // With a count of 0 the null pointer must not be read. The box comes back inverted, min
          // above max, with an identity matrix.
          findBestOrientedBoundingBox(0, nullptr, 12, &none, &m0);
          CVector p(1, 2, 3);
          findBestOrientedBoundingBox(1, &p, 12, &one, &m1);
          return join(join(of(none), of(m0)), join(of(one), of(m1)));
      }, { 1e37f, 1e37f, 1e37f, -1e37f, -1e37f, -1e37f, 1, 0, 0, 0, 1, 0, 0, 0, 1,
           1, 2, 3, 1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1 }, 0 },
    { "best box of a unit square in the XY plane", [] {
          const float pts[4][3] = { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } };
          CBoundingBox3D b;
          CMatrix m;
          // The third argument is the stride in bytes between points, here 12. The square already
          // lies along the axes, so no turn makes the box smaller, and its z size is 0.
          findBestOrientedBoundingBox(4, pts, sizeof pts[0], &b, &m);
          return join(of(m.extractPBH()), of(b.max - b.min));
      }, { 0, 0, 0, 1, 1, 0 }, 1e-6 },
    { "best box of a square turned 45 degrees about +Y", [] {
          // Points with a stride of 16 bytes: the fourth float is not read.
          const float pts[8][4] = { { 0, 0, 0, 99 }, { 1, 0, 1, 99 }, { 0, 0, 2, 99 }, { -1, 0, 1, 99 },
                                    { 0, 1, 0, 99 }, { 1, 1, 1, 99 }, { 0, 1, 2, 99 }, { -1, 1, 1, 99 } };
          CBoundingBox3D b;
          CMatrix m;
          // An unturned box would measure 2 by 1 by 2, a volume of 4; turned by pi/4 it is sqrt(2)
          // by 1 by sqrt(2), a volume of 2. The box is given along its own axes, so the point (0,
          // 0, 2) lies at x = -sqrt(2), z = sqrt(2).
          findBestOrientedBoundingBox(8, pts, sizeof pts[0], &b, &m);
          return join(of(m.extractPBH()), of(b));
      }, { 0, kPi / 4, 0, -kSqrt2, 0, 0, 0, 1, kSqrt2 }, 1e-5 },
    { "launch velocity for flight time 0, and to the launch point itself", [] {
          // No velocity covers a distance in time 0, so the result is the unit direction: (3, 4,
          // 0) / 5. Landing on the launch point after 2 s takes an upward speed of half of gravity
          // times time: 0.5 * 32 * 2 = 32.
          return join(of(calcLaunchVelocity(CVector(1, 1, 1), CVector(4, 5, 1), 0, 32)),
                      of(calcLaunchVelocity(CVector(1, 1, 1), CVector(1, 1, 1), 2, 32)));
      }, { 0.6, 0.8, 0, 0, 32, 0 }, 1e-6 },
    { "launch velocity within 0.3 to 0.6 radians",
      [] { return of(calcLaunchVelocityElevationLimit(CVector(0, 0, 0), CVector(10, 5, 0), 0.3f, 0.6f)); },
      { 40, 24, 0 }, 1e-5 },
    { "launch velocity within 1.2 to 1.3 radians",
      [] { return of(calcLaunchVelocityElevationLimit(CVector(0, 0, 0), CVector(10, 5, 0), 1.2f, 1.3f)); },
      { 8.767, 22.634, 0 }, 1e-3 },

    // ---- Time factor ----
    { "setTimeFactor(0.5) holds", [] {
          CTimeFactor& tf = freshTimeFactor();
          tf.setTimeFactor(0.5f);
          double first = tf.getRealTimeFactor(eTimeFactorGlobal);
          // Ten seconds of processing must not pull the factor back toward 1.
          for (int i = 0; i < 100; i++)
              tf.process(0.1f);
          return Values{ first, tf.getRealTimeFactor(eTimeFactorGlobal), tf.getRealTimeFactor(eTimeFactorChunk) };
      }, { 0.5, 0.5, 0.5 }, 0 },
    { "ramp from 0.5 to 1 over 2 s: 0.7071 at 1 s, 1 at 2 s, ends one process later", [] {
          CTimeFactor& tf = freshTimeFactor();
          tf.setTimeFactor(0.5f);
          tf.rampTimeFactor(1.0f, 2.0f);
          // The ramp is geometric, not linear: halfway it has 0.5 * sqrt(2), about 0.7071, where a
          // linear ramp would have 0.75.
          tf.process(1.0f);
          double half = tf.getRealTimeFactor(eTimeFactorGlobal);
          tf.process(1.0f);
          double end = tf.getRealTimeFactor(eTimeFactorGlobal);
          // The ramp has reached its target but still counts as active; the next process call ends
          // it. Reading the flag before that call is the point of this step.
          double activeAtEnd = tf.isScriptRampActive();
          tf.process(0.1f);
          return Values{ half, end, activeAtEnd, (double)tf.isScriptRampActive() };
      }, { kSqrtHalf, 1, 1, 0 }, 1e-6 },
    { "a ramp from 0 stays 0 until its time has run out", [] {
          CTimeFactor& tf = freshTimeFactor();
          tf.setTimeFactor(0.0f);
          // A geometric ramp from 0 has no ratio to grow by, so the factor cannot climb gradually.
          // It stays 0 at 0.9 s and jumps to 2 once 1.1 s have passed.
          tf.rampTimeFactor(2.0f, 1.0f);
          double start = tf.getRealTimeFactor(eTimeFactorGlobal);
          tf.process(0.9f);
          double late = tf.getRealTimeFactor(eTimeFactorGlobal);
          tf.process(0.2f);
          return Values{ start, late, tf.getRealTimeFactor(eTimeFactorGlobal) };
      }, { 0, 0, 2 }, 0 },
    { "cheat factor 2: every factor 2, and a script ramp starts from 2 and is scaled again", [] {
          CTimeFactor& tf = freshTimeFactor();
          tf.setCheatTimeFactor(2.0f);
          double idle = tf.getRealTimeFactor(eTimeFactorSoftBody);
          // The ramp takes its start from the current factor, which already includes the cheat
          // factor of 2, and the cheat is then applied again: 2 * 2 = 4. The factor is read before
          // any process call, so the target of 0.5 has had no effect yet.
          tf.rampTimeFactor(0.5f, 4.0f);
          return Values{ idle, tf.getRealTimeFactor(eTimeFactorGlobal) };
      }, { 2, 4 }, 0 },
    { "a local time factor of type -1 stores 5", [] {
          // Called for its reset alone, before the local factor is built; the returned reference
          // is not needed.
          freshTimeFactor();
          CLocalTimeFactor local;
          double factor = local.getTimeFactor();
          return Values{ (double)local.getObjType(), factor };
      }, { 5, 1 }, 0 },
};

TEST(WorkedNumbers, EveryExampleHoldsItsValues)
{
    // Rows run in table order within one test, so they share the global state that earlier rows
    // leave behind.
    for (const SWorkedNumber& row : kWorkedNumbers) {
        SCOPED_TRACE(row.what);
        Values actual = row.compute();
        // The loop below indexes the expected list by the size of the actual one, so a mismatch
        // has to stop the test here, before an element past the end is read.
        ASSERT_EQ(actual.size(), row.expected.size());
        for (size_t i = 0; i < actual.size(); i++) {
            // The exact branch compares doubles with ==, under which -0 equals 0, so rows need not
            // care about the sign of a zero.
            if (row.tolerance == 0)
                EXPECT_EQ(actual[i], row.expected[i]) << "value " << i;
            else
                EXPECT_NEAR(actual[i], row.expected[i], row.tolerance) << "value " << i;
        }
    }
    // Leaves the shared time factor reset for tests that run afterwards in the same process.
    gTimeFactor->reset();
}

TEST(WorkedNumbers, InverseOfASingularTransformIsFatal)
{
    CXForm x;
    x.setupScale(1);
    // With one row zero the determinant is 0, so no inverse exists.
    x.e[4] = x.e[5] = x.e[6] = 0;   // a zero row
    // The statement runs in a child process, since it ends the process it runs in. Both the exit
    // code and the error output must match; the parentheses of the message are escaped because the
    // text is a regular expression, and the middle part skips whatever is printed between the two
    // messages.
    EXPECT_EXIT(inverse(x), testing::ExitedWithCode(kHostExitFatal),
                "Singular matrix\nm1=1.000000,m2=0.000000,m3=0.000000\n(.|\n)*"
                "Msg: inverse\\(\\) - Singular matrix\nFile: xform.cpp\n");
}

} // namespace
