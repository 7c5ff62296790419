// The primitive records: set-ups, frame changes, bounds and the small
// geometric questions the tests share.
#include "collision/collide_primitive.h"

#include <float.h>
#include <math.h>
#include <new>
#include <string.h>

#include "core/math/float4.h"
#include "core/math/xform.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"

// Tags for the three hull functions that bracket their work with PROFILE_ENTER and PROFILE_EXIT.
// Those functions run straight to their end; a return added between the two macros would skip the
// exit.
static ProfileTag gTagSetupConvexHull("CCoInfo_setupConvexHull");
static ProfileTag gTagSetupConvexHullFaces("CCoInfo_setupConvexHullFaces");
static ProfileTag gTagInstanceConvexHull("CCoInfo_instanceConvexHull");

namespace {

// A direction d·M: row i of M scales component i. A point p becomes
// toFrame(p - origin, M).
CVector toFrame(const CVector& p, const CMatrix& m)
{
    return m.xformI2B(p);
}

// The arrays of the mesh and the hull: a failed allocation is fatal.
template <typename T>
T* allocateArray(int count)
{
    // The nothrow form yields null on failure, so the failure reaches the fatal report below
    // instead of raising an exception. A count of 0 still gives a non-null pointer, so a mesh
    // resized to no faces has a non-null faces array.
    T* array = new (std::nothrow) T[count];
    if (!array)
        GTFO("Out of memory allocating %d bytes", (int)(sizeof(T) * (size_t)count));
    return array;
}

} // namespace

float collide_Normalize(float& x, float& y, float& z)
{
    // Finds the component of largest magnitude and divides the other two by it, so the squares
    // taken later are at most 1 and cannot overflow. For (3, 0, 4) the largest is 4, the ratios
    // are 0.75 and 0, s is 1.25, and the result is (0.6, 0, 0.8) with length 1.25 * 4 = 5.
    const float ax = fabsf(x), ay = fabsf(y), az = fabsf(z);
    float* big;
    float *a, *b;
    if (ay > ax) {
        if (az > ay)
            big = &z, a = &x, b = &y;
        else
            big = &y, a = &x, b = &z;
    } else if (az > ax) {
        big = &z, a = &x, b = &y;
    } else {
        // Here ax is at least as large as the other two, so zero means the whole vector is zero.
        // Leaving now avoids dividing by it.
        if (ax <= 0.0f) {
            x = y = z = 0.0f;
            return 0.0f;
        }
        big = &x, a = &y, b = &z;
    }
    // Read before the components are overwritten: the returned length still needs the old
    // magnitude.
    const float m = fabsf(*big);
    const float qa = *a / m, qb = *b / m;
    const float s = sqrtf(1.0f + qa * qa + qb * qb);
    *big = (*big < 0.0f ? -1.0f : 1.0f) / s;
    *a = qa / s;
    *b = qb / s;
    return s * m;
}

// ---- Triangles -------------------------------------------------------------------------------

bool SCollisionTri::computeNormal()
{
    const CVector e0 = v1 - v0, e1 = v2 - v1;
    CVector n = e0.crossProduct(e1);
    // The squared cross product is |e0|² |e1|² sin², so this asks for sin² above FLT_EPSILON, an
    // angle of roughly 0.02 degrees, whatever the triangle's size. A zero-length edge makes both
    // sides 0 and fails too.
    if (n.lengthSq() > FLT_EPSILON * e0.lengthSq() * e1.lengthSq()) {
        collide_Normalize(n);
        nx = n.x, ny = n.y, nz = n.z;
        return true;
    }
    nx = ny = nz = 0.0f;
    return false;
}

bool SCollisionTri::isSuspicious() const
{
    // The square of 1/24, so the edge lengths are compared without square roots.
    const float kShortEdgeSq = 0.0017361112f;
    if ((v1 - v0).lengthSq() < kShortEdgeSq || (v2 - v1).lengthSq() < kShortEdgeSq ||
        (v0 - v2).lengthSq() < kShortEdgeSq)
        return true;
    if (0.5f * (v1 - v0).crossProduct(v2 - v1).length() < 0.0034722222f)
        return true;
    // The squared length is tested, so normals from about 0.95 to 1.05 long pass. The zero normal
    // that computeNormal leaves on a degenerate triangle is reported here.
    return fabsf(normal().lengthSq() - 1.0f) > 0.1f;
}

bool SCollisionTri::containsPoint(const CVector& p) const
{
    // Project onto the plane that drops the normal's largest axis.
    const float ax = fabsf(nx), ay = fabsf(ny), az = fabsf(nz);
    // Dropping the normal's largest component keeps the projected triangle as wide as possible;
    // dropping a small one could flatten it to a line. The stored normal must therefore be set
    // before this call, though its sign does not matter.
    int drop;
    if (ax > ay)
        drop = ax > az ? 0 : 2;
    else
        drop = ay > az ? 1 : 2;
    // The two kept coordinates: (y, z) when x is dropped, (x, z) when y is, (x, y) when z is.
    auto u = [drop](const CVector& v) { return drop == 0 ? v.y : v.x; };
    auto w = [drop](const CVector& v) { return drop == 2 ? v.y : v.z; };
    const CVector e1 = v1 - v0, e2 = v2 - v0, q = p - v0;
    // Twice the signed area of the projected triangle. Its sign depends on the winding, but the
    // numerators below carry the same sign, so the quotients do not depend on it.
    const float det = u(e1) * w(e2) - w(e1) * u(e2);
    if (det == 0.0f)
        return false;
    // The barycentric weight of v1; r below is that of v2, and 1 - s - r that of v0. The point is
    // inside when none of them is negative. For e1 = (2, 0), e2 = (0, 2) and q = (1, 0.5), det is
    // 4, s is 0.5, r is 0.25 and v0 keeps 0.25.
    const float s = (u(q) * w(e2) - w(q) * u(e2)) / det;
    // Written as a negation so that a NaN is rejected as well.
    if (!(s >= 0.0f))
        return false;
    const float r = (u(e1) * w(q) - w(e1) * u(q)) / det;
    if (!(r >= 0.0f))
        return false;
    return 1.0f - s - r >= 0.0f;
}

bool SCollisionTri::edgeGoesToNeighbour(int e) const
{
    // A set flag means this triangle answers for the edge itself.
    if (flags & (1u << e))
        return false;
    // The end corner smaller than the start, by x, then y, then z.
    const CVector& a = vertex((e + 1) % 3);
    const CVector& b = vertex(e);
    // The comparison is exact, so both triangles must hold identical corner coordinates and run
    // along the edge in opposite directions. For an edge from x = 2 to x = 1 this answers true,
    // while the neighbour, running from 1 to 2, gets false and keeps the edge. Coincident corners
    // give false.
    if (a.x != b.x)
        return a.x < b.x;
    if (a.y != b.y)
        return a.y < b.y;
    return a.z < b.z;
}

// ---- Rays, spheres, particles ----------------------------------------------------------------

void SCollisionRay::makeUnit() const
{
    // Fills the mutable cache behind dir() and length(). Only setup clears unitMade, so changing
    // delta directly after the cache is made would leave the old direction and length in use.
    unitDir = delta;
    unitLength = collide_Normalize(unitDir);
    unitMade = true;
}

void SCollisionRay::instance(const SCollisionRay& src, const CVector& origin, const CMatrix& m)
{
    // The source should be a different ray: start and delta are overwritten before src.dir() may
    // have to be made from src.delta.
    start = toFrame(src.start - origin, m);
    delta = toFrame(src.delta, m);
    // The source's unit direction turned, not this delta's made afresh: the
    // two differ in the last bits.
    unitDir = toFrame(src.dir(), m);
    // The length is carried over unscaled, so the matrix has to preserve lengths. The same holds
    // for the radii and half extents that the other instance functions copy.
    unitLength = src.length();
    unitMade = true;
    // Derived from the new start and delta instead of transforming src.end, so end - start stays
    // in step with delta.
    end = start + delta;
}

void SCollisionSphere::setup(const float* c, float r)
{
    centre = CVector(c[0], c[1], c[2]);
    radius = r;
    // Stored beside the radius, so code that changes radius has to update this as well.
    radiusSq = r * r;
}

void SCollisionSphere::instance(const SCollisionSphere& src, const CVector& origin, const CMatrix& m)
{
    centre = toFrame(src.centre - origin, m);
    radius = src.radius;
    radiusSq = src.radiusSq;
}

void SCollisionSphere::calcBoundingBox(CBoundingBox3D& box, float t, float mx, float my, float mz) const
{
    box.setToPoint(centre);
    // With t zero or negative the box covers the starting position alone.
    if (t > 0.0f)
        box.add(centre + CVector(mx, my, mz) * t);
    box.expand(radius + 0.05f);
}

void SCollisionParticle::setup(const CVector& p, const CVector& v, const CVector& a)
{
    position = p;
    velocity = v;
    acceleration = a;
}

void SCollisionParticle::instance(const SCollisionParticle& src, const CVector& origin, const CMatrix& m)
{
    // Only the position is taken relative to the origin; velocity and acceleration are directions
    // and are just turned.
    position = toFrame(src.position - origin, m);
    velocity = toFrame(src.velocity, m);
    acceleration = toFrame(src.acceleration, m);
}

void SCollisionParticle::calcBoundingBox(CBoundingBox3D& box, float t) const
{
    // Starts with the two ends of the path, then widens any axis on which the parabola reaches
    // beyond both of them.
    box.setToPoint(position);
    box.add(positionAt(t));
    float* lo[3] = { &box.min.x, &box.min.y, &box.min.z };
    float* hi[3] = { &box.max.x, &box.max.y, &box.max.z };
    const float p[3] = { position.x, position.y, position.z };
    const float v[3] = { velocity.x, velocity.y, velocity.z };
    const float a[3] = { acceleration.x, acceleration.y, acceleration.z };
    for (int i = 0; i < 3; i++) {
        // The speed on an axis can reach zero at a positive time only when velocity and
        // acceleration have opposite signs. The test also keeps a zero acceleration away from the
        // division below.
        if (!(v[i] * a[i] < 0.0f))
            continue;
        // The path turns back on this axis.
        const float turn = -v[i] / a[i];
        if (!(turn > 0.0f && turn < t))
            continue;
        // The coordinate at the turning point. With p = 0, v = 4, a = -2 and t = 3, the turn comes
        // at 2 and c is 8 - 4 = 4, while the end of the path is at 3, so the maximum rises from 3
        // to 4.
        const float c = p[i] + v[i] * turn + 0.5f * a[i] * turn * turn;
        if (c < *lo[i])
            *lo[i] = c;
        else if (c > *hi[i])
            *hi[i] = c;
    }
}

// ---- Triangles with edges ---------------------------------------------------------------------

void SEdgeTri::setup(const SCollisionTri& tri)
{
    *static_cast<SCollisionTri*>(this) = tri;
    // The edges are derived from the corners, so this has to follow any change to the vertices.
    computeEdges();
}

void SEdgeTri::computeEdges()
{
    edge[0] = v1 - v0;
    edge[1] = v2 - v1;
    edge[2] = v0 - v2;
}

// ---- Tubes: capsules and cylinders ---------------------------------------------------------------

void SCollisionTube::setup(const float* p0, const float* p1, float r)
{
    origin = CVector(p0[0], p0[1], p0[2]);
    radius = r;
    radiusSq = r * r;
    delta = CVector(p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]);
    axis = delta;
    // Normalising axis in place also returns its original length, so one call yields both the
    // direction and the half length.
    halfLength = 0.5f * collide_Normalize(axis);
    const CVector& a = axis;
    // The length of the axis's horizontal part, the divisor for the general frame. Near zero the
    // division would be unstable, so a nearly vertical axis takes a fixed perpU instead.
    const float s = sqrtf(a.x * a.x + a.z * a.z);
    if (s < 1e-4f) {
        // A vertical axis.
        perpU = CVector(1.0f, 0.0f, 0.0f);
        // The sign of a.y keeps perpU x perpV pointing along the axis whether it runs up or down.
        // A zero-length tube also lands here and gets a zero perpV.
        perpV = CVector(0.0f, 0.0f, -a.y);
    } else {
        // A horizontal vector perpendicular to the axis; perpV is the axis crossed with it. For an
        // axis along x, s is 1, perpU is (0, 0, -1) and perpV is (0, 1, 0), whose cross product is
        // again (1, 0, 0).
        perpU = CVector(a.z / s, 0.0f, -a.x / s);
        perpV = CVector(-a.x * a.y / s, s, -a.y * a.z / s);
    }
    // The sweep fields stay zero until setupDeltaNormal is called with a motion, so that call has
    // to come after this one.
    deltaNormal = deltaBinormal = motionBinormal = CVector(0.0f, 0.0f, 0.0f);
}

void SCollisionTube::setupDeltaNormal(float mx, float my, float mz)
{
    const CVector m(mx, my, mz);
    deltaNormal = delta.crossProduct(m);
    // The returned value is the length before normalising, |delta| |m| sin of the angle between
    // them, so the threshold is absolute and a very short motion can also count as parallel.
    if (collide_Normalize(deltaNormal) <= FLT_EPSILON) {
        // The motion runs along the axis (or one of them is zero).
        deltaNormal = deltaBinormal = motionBinormal = CVector(0.0f, 0.0f, 0.0f);
        return;
    }
    // Neither binormal is unit length: this one is as long as delta and the next as long as the
    // motion. For delta (0, 0, 2) and motion (3, 0, 0), deltaNormal is (0, 1, 0), deltaBinormal is
    // (2, 0, 0) and motionBinormal is (0, 0, 3).
    deltaBinormal = deltaNormal.crossProduct(delta);
    motionBinormal = m.crossProduct(deltaNormal);
}

void SCollisionTube::instance(const SCollisionTube& src, const CVector& o, const CMatrix& m)
{
    // The sweep fields are not carried into the new frame; call setupDeltaNormal again with the
    // motion expressed in that frame before relying on them.
    origin = toFrame(src.origin - o, m);
    radius = src.radius;
    delta = toFrame(src.delta, m);
    halfLength = src.halfLength;
    axis = toFrame(src.axis, m);
    radiusSq = src.radiusSq;
    perpU = toFrame(src.perpU, m);
    perpV = toFrame(src.perpV, m);
}

void SCollisionTube::calcBoundingBox(CBoundingBox3D& box, float t, float mx, float my, float mz) const
{
    // The axis segment sweeps a parallelogram, so a box around its four corners holds every
    // position in between, and growing it by the radius covers the surface.
    const CVector move = CVector(mx, my, mz) * t;
    box.empty();
    box.add(origin);
    box.add(origin + delta);
    box.add(origin + move);
    box.add(origin + delta + move);
    box.expand(radius + 0.05f);
}

void SCollisionTube::calcBoundingBox(CBoundingBox3D& box) const
{
    box.setToPoint(origin);
    box.add(origin + delta);
    box.expand(radius + 0.05f);
}

namespace {

// The tube of the given axis column and frame columns of a physics pose,
// centred on the position.
void setupTubePhys(SCollisionTube& tube, const float* pos, const float* rot, int axisColumn, int uColumn,
                   int vColumn, float length, float r)
{
    // Column c of a rotation stored in rows of four, hence the stride of 4. The columns are used
    // as they come, without normalising, so they must already be unit length.
    auto column = [rot](int c) { return CVector(rot[c], rot[4 + c], rot[8 + c]); };
    tube.axis = column(axisColumn);
    tube.perpU = column(uColumn);
    tube.perpV = column(vColumn);
    // The position is the middle of the tube, while origin is its first end. At position (0, 0, 5)
    // with axis z and length 4, the origin is (0, 0, 3) and the other end (0, 0, 7).
    tube.origin = CVector(pos[0], pos[1], pos[2]) - tube.axis * (0.5f * length);
    tube.delta = tube.axis * length;
    tube.halfLength = 0.5f * length;
    tube.radius = r;
    tube.radiusSq = r * r;
    tube.deltaNormal = tube.deltaBinormal = tube.motionBinormal = CVector(0.0f, 0.0f, 0.0f);
}

} // namespace

void SCollisionCapsule::setupPhys(const float* position, const float* rotation, float length, float r)
{
    // Body z is the axis, with x and y as perpU and perpV, so x x y gives the axis.
    setupTubePhys(*this, position, rotation, 2, 0, 1, length, r);
}

void SCollisionCylinder::setupPhys(const float* position, const float* rotation, float length, float r)
{
    setupTubePhys(*this, position, rotation, 1, 0, 2, length, r);
}

// ---- Oriented boxes ------------------------------------------------------------------------------

void getBoxVertex(float& x, float& y, float& z, const SBaseBox& box, int k)
{
    // Bit i of k chooses the side of the centre along axis i. For k = 5, binary 101, the corner
    // lies at plus on axes 0 and 2 and minus on axis 1.
    CVector p = box.centre;
    for (int i = 0; i < 3; i++)
        p += box.axis[i] * ((k >> i & 1) ? box.halfExtent[i] : -box.halfExtent[i]);
    x = p.x, y = p.y, z = p.z;
}

void SCollisionBox::setupPhys(const float* position, const float* rotation, const float* sides)
{
    for (int i = 0; i < 3; i++) {
        axis[i] = CVector(rotation[i], rotation[4 + i], rotation[8 + i]);
        // The record keeps half sides, while the pose gives full ones.
        halfExtent[i] = 0.5f * sides[i];
    }
    centre = CVector(position[0], position[1], position[2]);
}

void SCollisionBox::instance(const SCollisionBox& src, const CVector& o, const CMatrix& m)
{
    for (int i = 0; i < 3; i++) {
        axis[i] = toFrame(src.axis[i], m);
        halfExtent[i] = src.halfExtent[i];
    }
    centre = toFrame(src.centre - o, m);
}

void SCollisionBox::computeVertices(float* out) const
{
    for (int k = 0; k < 8; k++)
        getBoxVertex(out[3 * k], out[3 * k + 1], out[3 * k + 2], *this, k);
}

void SCollisionBox::calcBoundingBox(CBoundingBox3D& box) const
{
    float v[24];
    computeVertices(v);
    // The box must start empty so that the first corner defines it; the margin is added once all
    // eight are in.
    box.empty();
    for (int k = 0; k < 8; k++)
        box.add(CVector(v[3 * k], v[3 * k + 1], v[3 * k + 2]));
    box.expand(0.05f);
}

void SCollisionBox::calcBoundingBox(CBoundingBox3D& box, float, float mx, float my, float mz) const
{
    // Starts from the resting box and stretches, on each axis, the one side the motion heads for.
    // The margin is already included.
    calcBoundingBox(box);
    (mx > 0.0f ? box.max.x : box.min.x) += mx;
    (my > 0.0f ? box.max.y : box.min.y) += my;
    (mz > 0.0f ? box.max.z : box.min.z) += mz;
}

int SCollisionBox::containsPoint(const CVector& p) const
{
    const float kTol = 0.01f;
    int result = -1;
    for (int i = 0; i < 3; i++) {
        // Projects the centre and the point on one box axis, which reduces the test to an interval
        // of half width h around c.
        const float c = centre * axis[i], s = p * axis[i], h = halfExtent[i];
        if (s > c + h + kTol || s < c - h - kTol)
            return 1;
        // A point near one pair of faces is provisionally on the surface, but the loop goes on
        // because a later axis may still put it outside. With c = 0 and h = 1, s = 0.5 leaves -1,
        // 0.995 gives 0 and 1.02 returns 1.
        if (s > c + h - kTol || s < c - h + kTol)
            result = 0;
    }
    return result;
}

int SCollisionBox::mostParallelFace(const CVector& dir, float& best, CVector* normal) const
{
    // Only negative products can replace this, and ties keep the earlier axis. For a zero dir no
    // face wins: the answer is face 0 and normal is not written.
    best = 0.0f;
    int face = 0;
    for (int i = 0; i < 3; i++) {
        const float k = axis[i] * dir;
        // The two faces on an axis have opposite normals, so one dot product serves both: a
        // negative k favours the +axis face, a positive one the -axis face. With world axes and
        // dir (0, 0, -1), axis 2 gives k = -1, hence face 5 and best = -1.
        if (k < 0.0f) {
            if (k < best) {
                best = k;
                face = 2 * i + 1;
                if (normal)
                    *normal = axis[i];
            }
        } else if (-k < best) {
            best = -k;
            face = 2 * i;
            if (normal)
                *normal = -axis[i];
        }
    }
    return face;
}

// ---- Collide meshes --------------------------------------------------------------------------------

const u16 SCollisionCollideMesh::kBoxTri[12][3] = {
    { 0, 2, 3 }, { 0, 3, 1 },   // minimum z
    { 0, 4, 6 }, { 0, 6, 2 },   // minimum x
    { 1, 3, 7 }, { 1, 7, 5 },   // maximum x
    { 0, 1, 5 }, { 0, 5, 4 },   // minimum y
    { 2, 6, 7 }, { 2, 7, 3 },   // maximum y
    { 5, 7, 6 }, { 5, 6, 4 },   // maximum z
};

SCollisionCollideMesh::SMeshSetup::SMeshSetup(const CBoundingBox3D& box)
{
    for (int k = 0; k < 8; k++)
        corners[k] = box.corner(k);
    // Points into this object's own corners. A plain copy of the set-up would still point at the
    // original's corners, so pass it by reference, as initStart takes it, or keep the original
    // alive.
    vertices = corners;
    vertexCount = 8;
    triangles = kBoxTri;
    triangleCount = 12;
}

// Overwrites the pointers without freeing them, so it suits raw or already released storage. A
// mesh that holds arrays goes through reset instead.
void SCollisionCollideMesh::constructor()
{
    kind = eKindNone;
    velocity = centroid = spare = CVector(0.0f, 0.0f, 0.0f);
    faceCount = 0;
    faces = nullptr;
    rotations = nullptr;
    faceCapacity = 0;
}

void SCollisionCollideMesh::reset()
{
    delete[] faces;
    delete[] rotations;
    constructor();
}

void SCollisionCollideMesh::resize(int n, bool rotating)
{
    if (n < 0)
        n = 0;
    // Arrays are reused only if large enough and of the same sort. After resize(12, false),
    // resize(8, false) keeps them with capacity 12, while resize(8, true) frees them and allocates
    // 8 of both. Reuse leaves old face data in place, and reallocation discards it, so callers
    // fill the entries afterwards.
    if (faces && n <= faceCapacity && (rotations != nullptr) == rotating) {
        faceCount = n;
        return;
    }
    delete[] faces;
    delete[] rotations;
    faces = allocateArray<SFaceStart>(n);
    rotations = rotating ? allocateArray<SFaceRotation>(n) : nullptr;
    faceCount = faceCapacity = n;
}

void SCollisionCollideMesh::initStart(const SMeshSetup& setup, const CXForm& xform)
{
    // Vertices are rotated first and then shifted by the translation. The kind and velocity are
    // not set here; they are left to the caller.
    const CVector move = xform.extractTrans();
    auto place = [&](int index) { return xform.rotate(setup.vertices[index]) + move; };
    // The faces array must have been sized by resize beforehand, since this function allocates
    // nothing and drops triangles beyond faceCount.
    const int n = setup.triangleCount < faceCount ? setup.triangleCount : faceCount;
    CVector sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < n; i++) {
        SFaceStart& f = faces[i];
        for (int k = 0; k < 3; k++)
            f.vertex(k) = place(setup.triangles[i][k]);
        // Adds corners per face, so a vertex shared by several triangles counts several times. In
        // kBoxTri corner 0 is listed six times and corner 4 three times, so the centroid is
        // weighted accordingly.
        sum += f.v0 + f.v1 + f.v2;
        f.computeEdges();
        // Follows the winding of the index triple. A face of no area ends with a zero normal but
        // is still kept.
        CVector normal = f.edge[0].crossProduct(f.edge[1]);
        collide_Normalize(normal);
        f.setNormal(normal);
        // Every edge and corner of a mesh face may make contacts.
        f.flags = 0x3F;
    }
    faceCount = n < 0 ? 0 : n;
    // The sum holds three corners for each face, hence the factor of 3. The test avoids a division
    // by zero for an empty mesh, whose sum is the zero vector.
    centroid = faceCount > 0 ? sum * (1.0f / (3.0f * (float)faceCount)) : sum;
}

void SCollisionCollideMesh::copy(const SCollisionCollideMesh& src)
{
    if (this == &src)
        return;
    // Resizing first settles whether rotations exists, and the test on it below relies on that.
    // Rotation records are copied only for a rotating source that has them.
    resize(src.faceCount, src.kind == eKindRotating && src.rotations);
    kind = src.kind;
    velocity = src.velocity;
    centroid = src.centroid;
    spare = src.spare;
    for (int i = 0; i < faceCount; i++)
        faces[i] = src.faces[i];
    if (rotations)
        for (int i = 0; i < faceCount; i++)
            rotations[i] = src.rotations[i];
}

namespace {

// Moves one triangle into a new frame. The edges are recomputed from the placed corners instead of
// being turned, so they match those corners exactly, and the flags carry over unchanged.
void placeEdgeTri(SEdgeTri& out, const SEdgeTri& src, const CVector& o, const CMatrix& m)
{
    for (int k = 0; k < 3; k++)
        out.vertex(k) = toFrame(src.vertex(k) - o, m);
    out.setNormal(toFrame(src.normal(), m));
    out.flags = src.flags;
    out.computeEdges();
}

} // namespace

void SCollisionCollideMesh::instance(const SCollisionCollideMesh& src, const CVector& o, const CMatrix& m)
{
    // Returning here matters: resize could free the very arrays being read.
    if (this == &src)
        return;
    resize(src.faceCount, src.kind == eKindRotating && src.rotations);
    kind = src.kind;
    velocity = toFrame(src.velocity, m);
    // The centroid is the mean of the vertices, so it moves as they do.
    centroid = toFrame(src.centroid - o, m);
    spare = toFrame(src.spare, m);
    // The faces' bounds are not carried over, so calcBoundingBox must run before they are used in
    // the new frame.
    for (int i = 0; i < faceCount; i++)
        placeEdgeTri(faces[i], src.faces[i], o, m);
    if (rotations)
        for (int i = 0; i < faceCount; i++) {
            const SFaceRotation& from = src.rotations[i];
            SFaceRotation& to = rotations[i];
            // The end face consists of positions and needs the origin removed, whereas the motions
            // below are displacements and are merely turned.
            placeEdgeTri(to.endTri, from.endTri, o, m);
            for (int k = 0; k < 3; k++)
                to.vertexMotion[k] = toFrame(from.vertexMotion[k], m);
            to.faceMotion = toFrame(from.faceMotion, m);
        }
}

void SCollisionCollideMesh::calcAABBLinear(CBoundingBox3D& b, int i, float t) const
{
    if (!faces)
        return;
    const SFaceStart& f = faces[i];
    b.setToPoint(f.v0);
    b.add(f.v1);
    b.add(f.v2);
    // All three corners share one displacement, so stretching the box on the side it heads for
    // covers the whole move.
    const CVector move = velocity * t;
    (move.x > 0.0f ? b.max.x : b.min.x) += move.x;
    (move.y > 0.0f ? b.max.y : b.min.y) += move.y;
    (move.z > 0.0f ? b.max.z : b.min.z) += move.z;
    b.expand(0.05f);
}

void SCollisionCollideMesh::calcAABBRotate(CBoundingBox3D& b, int i, float t) const
{
    if (!faces || !rotations)
        return;
    const SFaceStart& f = faces[i];
    b.setToPoint(f.v0);
    b.add(f.v1);
    b.add(f.v2);
    // Each corner moves in a straight line here, so including its start and its place at t covers
    // everything between.
    for (int k = 0; k < 3; k++)
        b.add(f.vertex(k) + rotations[i].vertexMotion[k] * t);
    b.expand(0.05f);
}

void SCollisionCollideMesh::calcBoundingBox(CBoundingBox3D& box, float t) const
{
    box.empty();
    if (!faces)
        return;
    // Checked after the faces test, so a mesh with no arrays, such as one fresh from
    // constructor(), yields an empty box instead of a fatal error.
    if (kind < eKindStatic || kind > eKindRotating) {
        gtfoSourceFile = "collide_primitive.cpp";
        gtfoSourceLine = __LINE__;
        reallyGTFO("Unknown mesh type");
        return;
    }
    for (int i = 0; i < faceCount; i++) {
        // The per-face boxes are stored as a side effect, despite the const method, because faces
        // is a pointer to data outside the object.
        SFaceStart& f = faces[i];
        if (kind == eKindStatic) {
            f.bounds.setToPoint(f.v0);
            f.bounds.add(f.v1);
            f.bounds.add(f.v2);
            f.bounds.expand(0.05f);
        } else if (kind == eKindLinear) {
            calcAABBLinear(f.bounds, i, t);
        } else {
            calcAABBRotate(f.bounds, i, t);
        }
        box.add(f.bounds);
    }
}

void SCollisionCollideMesh::interpolateTri(SCollisionTri& out, int i, float t, bool perVertex) const
{
    const SFaceStart& f = faces[i];
    for (int k = 0; k < 3; k++) {
        // The displacement for any mesh without rotation records, a static one included, so a
        // static mesh stays put only if its velocity is zero.
        CVector move = velocity;
        if (kind == eKindRotating && rotations)
            move = perVertex ? rotations[i].vertexMotion[k] : rotations[i].faceMotion;
        out.vertex(k) = f.vertex(k) + move * t;
    }
    // Made afresh because corners moving separately can tilt the face. If they collapse to a line,
    // out gets a zero normal.
    out.computeNormal();
}

void SCollisionCollideMesh::backInterpolateTri(SCollisionTri& out, int i, float t, bool perVertex) const
{
    // A time of 0.25 before the end is 0.75 after the start, so the forward function does the
    // work.
    if (!(kind == eKindRotating && rotations)) {
        // Without end faces the end is the start moved by the velocity.
        interpolateTri(out, i, 1.0f - t, perVertex);
        return;
    }
    // Works back from the end face. When the face moves as a whole it keeps its end orientation,
    // whereas interpolateTri keeps the start orientation.
    const SFaceRotation& r = rotations[i];
    for (int k = 0; k < 3; k++)
        out.vertex(k) = r.endTri.vertex(k) - (perVertex ? r.vertexMotion[k] : r.faceMotion) * t;
    out.computeNormal();
}

void SCollisionCollideMesh::getSupportPoint(float* out, const float* dir) const
{
    if (!out || !dir || faceCount <= 0)
        return;
    const CVector d(dir[0], dir[1], dir[2]);
    float best = -FLT_MAX;
    const CVector* chosen = nullptr;
    for (int i = 0; i < faceCount; i++)
        for (int k = 0; k < 3; k++) {
            const float s = faces[i].vertex(k) * d;
            if (s > best) {
                best = s;
                chosen = &faces[i].vertex(k);
            }
        }
    // Nothing is chosen if no projection exceeds -FLT_MAX, as with NaN input, and out then stays
    // as it was.
    if (chosen)
        out[0] = chosen->x, out[1] = chosen->y, out[2] = chosen->z;
}

// ---- Convex hulls --------------------------------------------------------------------------------

void SCollisionConvexHull::constructorConvexHull()
{
    // Leaves null pointers and cleared flags without freeing anything, so a hull that already owns
    // memory goes through destructorConvexHull first.
    memset((void*)this, 0, sizeof *this);
}

void SCollisionConvexHull::destructorConvexHull()
{
    delete[] facePlanes;
    facePlanes = nullptr;
    facePlaneCapacity = 0;
    planesValid = 0;
    // Borrowed vertices are left to their owner. Clearing the pointers and the flag afterwards
    // makes a second call harmless.
    if (ownsVertices)
        delete[] vertices;
    vertices = nullptr;
    ownsVertices = 0;
}

void SCollisionConvexHull::setupConvexHull(const CVector& c, CVector* verts, int nVerts, u8 (*lists)[16],
                                           int nFaces, SEdge* edgeList, int nEdges)
{
    PROFILE_ENTER(gTagSetupConvexHull);
    // When the hull is handed back its own vertex array, it keeps both the array and the duty to
    // free it. Without this test the array would be deleted and then stored again.
    const bool keepOwning = ownsVertices && vertices == verts;
    if (ownsVertices && !keepOwning)
        delete[] vertices;
    centre = c;
    vertices = verts;
    vertexCount = nVerts;
    faceVerts = lists;
    faceCount = nFaces;
    edges = edgeList;
    edgeCount = nEdges;
    ownsVertices = keepOwning ? 1 : 0;
    // The plane storage stays allocated for reuse; clearing the flag makes the next query that
    // needs planes rebuild them.
    planesValid = 0;
    PROFILE_EXIT(gTagSetupConvexHull);
}

void SCollisionConvexHull::instanceConvexHull(const SCollisionConvexHull& src, const CVector& o, const CMatrix& m)
{
    PROFILE_ENTER(gTagInstanceConvexHull);
    // The new vertices are made before the old ones go: src may be this.
    CVector* placed = allocateArray<CVector>(src.vertexCount > 0 ? src.vertexCount : 0);
    for (int i = 0; i < src.vertexCount; i++)
        placed[i] = toFrame(src.vertices[i] - o, m);
    if (ownsVertices)
        delete[] vertices;
    vertexCount = src.vertexCount;
    faceCount = src.faceCount;
    edgeCount = src.edgeCount;
    // Indices remain valid for the moved vertices, so the lists are shared. They must outlive this
    // hull, because it does not own them.
    faceVerts = src.faceVerts;
    edges = src.edges;
    vertices = placed;
    ownsVertices = 1;
    planesValid = 0;
    centre = toFrame(src.centre - o, m);
    PROFILE_EXIT(gTagInstanceConvexHull);
}

int SCollisionConvexHull::faceVertexCount(int face) const
{
    // A full list of 16 has no end marker, so the count limit has to be tested before the entry is
    // read.
    const u8* list = faceVerts[face];
    int n = 0;
    while (n < kMaxFaceVerts && list[n] != kNoVertex)
        n++;
    return n;
}

void SCollisionConvexHull::setupConvexHullFaces() const
{
    PROFILE_ENTER(gTagSetupConvexHullFaces);
    // The storage only grows, and since every plane is rebuilt below, the old contents need not be
    // copied.
    if (faceCount > facePlaneCapacity) {
        delete[] facePlanes;
        facePlanes = allocateArray<SFace>(faceCount);
        facePlaneCapacity = faceCount;
    }
    for (int f = 0; f < faceCount; f++) {
        SFace& face = facePlanes[f];
        const u8* list = faceVerts[f];
        const int n = faceVertexCount(f);
        face.vertexCount = n;
        CVector sum(0.0f, 0.0f, 0.0f);
        if (n > 0) {
            // Newell's normal: the sum of prev x cur round the face.
            const CVector* prev = &vertices[list[n - 1]];
            for (int k = 0; k < n; k++) {
                // Over a closed loop the sum does not depend on where the face lies, and its
                // length is twice the area. A unit square at z = 0 wound (0,0), (1,0), (1,1),
                // (0,1) sums to (0, 0, 2), which gives the normal (0, 0, 1).
                const CVector* cur = &vertices[list[k]];
                sum += prev->crossProduct(*cur);
                prev = cur;
            }
        }
        const float length = sum.length();
        // A face of no area keeps a zero plane, which separates nothing.
        face.normal = length > 0.0f ? sum * (1.0f / length) : CVector(0.0f, 0.0f, 0.0f);
        // The last listed vertex fixes the plane's offset.
        face.d = n > 0 ? face.normal * vertices[list[n - 1]] : 0.0f;
    }
    planesValid = 1;
    PROFILE_EXIT(gTagSetupConvexHullFaces);
}

void SCollisionConvexHull::calcBoundingBox(CBoundingBox3D& box) const
{
    box.empty();
    for (int i = 0; i < vertexCount; i++)
        box.add(vertices[i]);
}

int SCollisionConvexHull::containsPointCH(const CVector* p) const
{
    if (!planesValid)
        setupConvexHullFaces();
    // Rounding error grows with the distance from the frame's origin. This term passes the 0.01
    // floor at a distance of about 41,000; at 100,000 the tolerance is about 0.024.
    const float a = 2.0f * (1e-4f + FLT_EPSILON * p->length());
    const float tol = a > 0.01f ? a : 0.01f;
    int result = -1;
    for (int f = 0; f < faceCount; f++) {
        const float s = facePlanes[f].normal * *p - facePlanes[f].d;
        // Being beyond a single plane is enough to be outside a convex shape, whereas the other
        // two answers need all the faces checked.
        if (s > tol)
            return 1;
        if (s > -tol)
            result = 0;
    }
    return result;
}

bool SCollisionConvexHull::SFace::containsPointCH(const CVector* p, const u8* list, const CVector* verts) const
{
    if (fabsf(normal * *p - d) > 0.01f)
        return false;
    const int n = vertexCount;
    if (n <= 0)
        return false;
    const CVector* a = &verts[list[n - 1]];
    for (int k = 0; k < n; k++) {
        const CVector* b = &verts[list[k]];
        // The normal crossed with an edge points into the face for this winding. It is as long as
        // the edge, so the limit applies to distance times edge length: along an edge of length 2,
        // a point may lie 0.005 outside.
        if (normal.crossProduct(*b - *a) * (*p - *b) < -0.01f)
            return false;
        a = b;
    }
    return true;
}

bool SCollisionConvexHull::faceHasVert(int face, int vert) const
{
    const u8* list = faceVerts[face];
    const int n = faceVertexCount(face);
    for (int k = 0; k < n; k++)
        if (list[k] == vert)
            return true;
    return false;
}

float SCollisionConvexHull::computeIntervalMinVert(float x, float y, float z, int& index) const
{
    const CVector axis(x, y, z);
    float best = FLT_MAX;
    // A hull with no vertices answers index 0 and FLT_MAX. The axis need not be unit length, but
    // the projection scales with it.
    index = 0;
    for (int i = 0; i < vertexCount; i++) {
        const float s = vertices[i] * axis;
        if (s < best) {
            best = s;
            index = i;
        }
    }
    return best;
}

float SCollisionConvexHull::computeIntervalMaxVert(float x, float y, float z, int& index) const
{
    const CVector axis(x, y, z);
    // Mirrors the minimum search: an empty hull gives -FLT_MAX, and the strict comparison keeps
    // the first of equal vertices.
    float best = -FLT_MAX;
    index = 0;
    for (int i = 0; i < vertexCount; i++) {
        const float s = vertices[i] * axis;
        if (s > best) {
            best = s;
            index = i;
        }
    }
    return best;
}

namespace {

// Calls visit(a, b) for every face edge of the hull that has vert as an
// end, a the earlier vertex round the face; stops when visit answers true.
template <typename Visit>
void forEachEdgeAt(const SCollisionConvexHull& hull, u8 vert, Visit visit)
{
    for (int f = 0; f < hull.faceCount; f++) {
        const u8* list = hull.faceVerts[f];
        const int n = hull.faceVertexCount(f);
        if (n <= 0)
            continue;
        // Starting from the last vertex includes the edge that closes the loop. An edge shared by
        // two faces is visited once from each.
        u8 a = list[n - 1];
        for (int k = 0; k < n; k++) {
            const u8 b = list[k];
            if ((a == vert || b == vert) && visit(a, b))
                return;
            a = b;
        }
    }
}

} // namespace

u8 SCollisionConvexHull::findEdgeVert(u8 vert, const CVector& dir) const
{
    u8 found = kNoVertex;
    const float dirSq = dir.lengthSq();
    forEachEdgeAt(*this, vert, [&](u8 a, u8 b) {
        const CVector e = vertices[b] - vertices[a];
        const float k = e * dir;
        // Compares the squared cosine, which accepts either sense and needs no square root. The
        // limit corresponds to an angle of about 0.16 degrees. A zero edge or dir gives NaN, which
        // fails the test.
        if (k * k / (e.lengthSq() * dirSq) > 0.999992f) {
            found = a == vert ? b : a;
            return true;
        }
        return false;
    });
    return found;
}

u8 SCollisionConvexHull::findEdgeVert(u8 vert, SEdge edge) const
{
    return findEdgeVert(vert, vertices[edge.v[1]] - vertices[edge.v[0]]);
}

u8 SCollisionConvexHull::getEdgeVertPerp(u8 vert, const CVector& dir, float& best) const
{
    best = 0.0f;
    u8 found = kNoVertex;
    forEachEdgeAt(*this, vert, [&](u8 a, u8 b) {
        const CVector e = vertices[b] - vertices[a];
        // Equals |dir|² sin² of the angle between them, so it is greatest for a perpendicular edge
        // and does not depend on the edge's length.
        const float s = dir.crossProduct(e).lengthSq() / e.lengthSq();
        if (s > best) {
            best = s;
            found = a == vert ? b : a;
        }
        // Answering false keeps the walk going, since the best edge is known only after all of
        // them are seen.
        return false;
    });
    return found;
}

int SCollisionConvexHull::mostParallelFace(const CVector& dir, float& best, CVector* normal) const
{
    // Builds stale planes on demand, as containsPointCH does, so callers need not do it first.
    if (!planesValid)
        setupConvexHullFaces();
    best = 0.0f;
    int face = 0;
    for (int f = 0; f < faceCount; f++) {
        const float k = facePlanes[f].normal * dir;
        // Starting from 0 admits only faces turned against dir. If there are none, normal is left
        // unwritten.
        if (k < best) {
            best = k;
            face = f;
            if (normal)
                *normal = facePlanes[f].normal;
        }
    }
    return face;
}
