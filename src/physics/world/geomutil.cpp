/*
 * Builds collision geoms and mass properties from a model's collision parts or from a plain
 * bounding box, and tests collision queries against the result. An SGeomInfo record describes one
 * shape: a part's name picks the shape, its mesh gives position, size and axes in the model's
 * frame, and from these come a geom and a mass. CGeomContainer::setup runs those steps, keeps
 * either one geom or an array of them, and reports the centre of mass, about which both the geoms
 * and the body's mass are then expressed. Queries go through collideGeom, which moves them into a
 * geom's own frame, tests them there and carries a hit back.
 */
#include "physics/world/geomutil.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <new>

#include "collision/collision_info.h"
#include "core/io/woxstream.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/memory/scratch.h"
#include "core/memory/woxiheap.h"
#include "core/text/strutil.h"
#include "physics/core/collision_std.h"
#include "physics/core/mass.h"
#include "physics/core/primitive_convex.h"
#include "physics/core/primitive_cylinder.h"
#include "physics/core/velocity.h"
#include "physics/world/physics.h"
#include "render/resources/model.h"
#include "render/resources/model_instance.h"

// createHullGeom and validConvexHull step through vertices three floats at a time whatever stride
// analyzeMesh was given, so padding in CVector would make them read the wrong floats.
static_assert(sizeof(CVector) == 12, "collision part vertices are read as packed floats");

static ProfileTag gTagCollideGeom("geomutil_collideGeom_isVeryFreakingSlow");

namespace {

// Added once to a radius or to a full side when a geom is made: a box of side 2 becomes 2.025, a
// sphere of diameter 2 gets radius 1.025. Masses and the container's stored sizes leave it out.
const float kSkin = 0.025f;
// analyzeMesh raises thinner sides to this, while createGeom refuses them; it is also the least
// radius and length of a capsule.
const float kMinSide = 0.5f;
const float kMaxSide = 99999.9f;
// Compared with the absolute cosine between two face normals: above 0.99 (within about 8 degrees)
// they count as one direction, at 0.1 or below (within about 6 degrees of square) as two box axes,
// and anything between means the mesh is no box.
const float kSameDirection = 0.99f;
const float kPerpendicular = 0.1f;

// The stride is in bytes, hence the step through a byte pointer. The index is not checked; callers
// test the mesh's indices first.
CVector vertexAt(const float* vertices, int stride, int i)
{
    const float* v = (const float*)((const u8*)vertices + (size_t)stride * (size_t)i);
    return CVector(v[0], v[1], v[2]);
}

// A zero vector comes back as zero instead of dividing by zero.
CVector normalised(const CVector& v)
{
    const float len = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0.0f ? v * (1.0f / len) : CVector(0.0f, 0.0f, 0.0f);
}

CVector cross(const CVector& a, const CVector& b)
{
    return CVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float dot(const CVector& a, const CVector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The face normal of (v0, v1, v2): (v1 − v0) × (v2 − v1), zero when flat.
CVector faceNormal(const CVector& v0, const CVector& v1, const CVector& v2)
{
    return normalised(cross(v1 - v0, v2 - v1));
}

// The three axes must be orthonormal and right-handed, since the matrix is used as a pure
// rotation. Callers that swap two axes therefore negate one as well.
void setColumns(CMatrix& m, const CVector& x, const CVector& y, const CVector& z)
{
    m.setBodyXAxisInInertialSpace(x);
    m.setBodyYAxisInInertialSpace(y);
    m.setBodyZAxisInInertialSpace(z);
}

bool isIdentity(const CMatrix& m, float tolerance)
{
    for (int i = 0; i < 9; i++) {
        // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix.
        const float want = (i % 4 == 0) ? 1.0f : 0.0f;
        if (fabsf(m.m[i] - want) > tolerance)
            return false;
    }
    return true;
}

// Accepts a tag in two spellings: "_BOX" is also looked for as ".BOX". The tag's first character
// is skipped when the dotted form is built, so it must be the underscore.
bool nameHas(const char* name, const char* tag)
{
    char dotted[32];
    snprintf(dotted, sizeof dotted, ".%s", tag + 1);
    return stristr(name, tag) || stristr(name, dotted);
}

// The centre of mass of the solid a closed, outward-wound mesh encloses,
// from the signed volumes of the tetrahedra its triangles make with the
// first vertex; the vertices' average when it encloses no volume.
CVector hullCentreOfMass(const float* vertices, int vertexCount, int stride, const unsigned short* indices,
                         int triangleCount)
{
    const CVector apex = vertexAt(vertices, stride, 0);
    CVector weighted(0.0f, 0.0f, 0.0f);
    float volume = 0.0f;
    for (int t = 0; t < triangleCount; t++) {
        const CVector a = vertexAt(vertices, stride, indices[3 * t]) - apex;
        const CVector b = vertexAt(vertices, stride, indices[3 * t + 1]) - apex;
        const CVector c = vertexAt(vertices, stride, indices[3 * t + 2]) - apex;
        // The signed volume of the tetrahedron (apex, a, b, c). Its centroid relative to the apex
        // is (0 + a + b + c) / 4, which is why the sum below is weighted by v / 4. Triangles that
        // touch the apex add nothing.
        const float v = dot(a, cross(b, c)) / 6.0f;
        volume += v;
        weighted = weighted + (a + b + c) * (v / 4.0f);
    }
    // The absolute value lets an inward-wound mesh through too: volume and weighted sum both
    // change sign, so their quotient stays the same.
    if (fabsf(volume) > 1e-6f)
        return apex + weighted * (1.0f / volume);
    CVector sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < vertexCount; i++)
        sum = sum + vertexAt(vertices, stride, i);
    return vertexCount > 0 ? sum * (1.0f / (float)vertexCount) : sum;
}

// Twice the largest distance of a vertex from the centre, axis by axis.
CVector hullSizeAbout(const CVector& centre, const float* vertices, int vertexCount, int stride)
{
    // The result is symmetric about the centre, so it can exceed the plain extent: x from -1 to 3
    // about 0 gives 6, not 4. A box of this size placed on the centre encloses every vertex, as
    // the centred box test in collideWithMe needs.
    CVector half(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < vertexCount; i++) {
        const CVector d = vertexAt(vertices, stride, i) - centre;
        half.x = fmaxf(half.x, fabsf(d.x));
        half.y = fmaxf(half.y, fabsf(d.y));
        half.z = fmaxf(half.z, fabsf(d.z));
    }
    return half * 2.0f;
}

// A convex geom from the hull's vertices moved by -centre (packed, three
// floats each); null with the reason in error.
phGeom* createHullGeom(phSpace* space, const float* vertices, int vertexCount, const unsigned short* indices,
                       int triangleCount, const CVector& centre, char* error)
{
    // The shifted copy lives only for the CreateConvex call. Indices need no change, because the
    // vertex order is kept.
    float* local = new (std::nothrow) float[3 * (size_t)vertexCount];
    if (!local) {
        snprintf(error, kGeomErrorSize, "Out of memory for convex hull");
        return nullptr;
    }
    for (int i = 0; i < vertexCount; i++) {
        local[3 * i] = vertices[3 * i] - centre.x;
        local[3 * i + 1] = vertices[3 * i + 1] - centre.y;
        local[3 * i + 2] = vertices[3 * i + 2] - centre.z;
    }
    // A nearly co-linear outline only warns: the hull is built all the same.
    char warning[kConvexWarnTextSize];
    bool warned = false;
    phGeom* geom = CreateConvex(space, local, vertexCount, indices, triangleCount, warning, &warned);
    delete[] local;
    if (warned)
        debugPrintf("%s", warning);
    return geom;
}

void finishGeom(phGeom* geom, const SGeomInfo& info, int categoryBits, int collideBits)
{
    GeomSetMaterial(geom, (EGeomMaterial)info.material);
    GeomSetGroundType(geom, info.groundType);
    GeomSetCategoryBits(geom, (u32)categoryBits);
    GeomSetCollideBits(geom, (u32)collideBits);
}

// The space the container's geoms are created in; null while there is no physics world.
phSpace* mainSpace()
{
    return gPhysics ? gPhysics->space : nullptr;
}

// The ground type a model's collision part carries on its triangles (the
// first triangle's, when it is one), else the default.
int collisionPartGroundType(const CCollisionMesh* mesh)
{
    if (mesh->triangleCount <= 0 || !mesh->triangleBytes)
        return 0;
    const int g = mesh->triangleBytes[0];
    // Values 0 to 30 are passed on; 31 and above become 0. Later triangles are not looked at, so a
    // part has one ground type.
    return g <= 30 ? g : 0;
}

// The ray of a query already in the convex geom's frame against its hull
// there; a hull missing any of its arrays is not hit.
bool rayHitsHull(CCollisionInfo& query, phGeom* geom)
{
    CVector* verts = nullptr;
    u8(*faces)[16] = nullptr;
    SCollisionConvexHull::SEdge* edges = nullptr;
    int vertexCount = 0, faceCount = 0, edgeCount = 0;
    CVector centre;
    GeomConvexGetParamsLocal(geom, &verts, &vertexCount, &faces, &faceCount, &edges, &edgeCount, &centre);
    if (!verts || !faces || !edges || vertexCount <= 0 || faceCount <= 0 || edgeCount <= 0)
        return false;
    SCollisionConvexHull hull;
    // The hull is set up and torn down by explicit calls, so the test for missing arrays has to
    // return before this point, and the teardown has to follow the ray test.
    hull.constructorConvexHull();
    hull.setupConvexHull(centre, verts, vertexCount, faces, faceCount, edges, edgeCount);
    const bool hit = query.rayIntersectConvexHull(query.primitive.ray, hull) != 0;
    hull.destructorConvexHull();
    return hit;
}

} // namespace

// Spreads nine packed floats over three rows of four, with the fourth float of each row 0. Nothing
// is transposed: m[3] starts the second row and lands in R[4]. R must have room for 12 floats.
void matrixToPhysicsRotation(const CMatrix& m, float* R)
{
    R[0] = m.m[0]; R[1] = m.m[1]; R[2] = m.m[2]; R[3] = 0.0f;
    R[4] = m.m[3]; R[5] = m.m[4]; R[6] = m.m[5]; R[7] = 0.0f;
    R[8] = m.m[6]; R[9] = m.m[7]; R[10] = m.m[8]; R[11] = 0.0f;
}

// The inverse of matrixToPhysicsRotation; the fourth float of each row is dropped.
CMatrix physicsRotationToMatrix(const float* R)
{
    CMatrix m;
    m.m[0] = R[0]; m.m[1] = R[1]; m.m[2] = R[2];
    m.m[3] = R[4]; m.m[4] = R[5]; m.m[5] = R[6];
    m.m[6] = R[8]; m.m[7] = R[9]; m.m[8] = R[10];
    return m;
}

// Accepts 0 to 16 except the conveyor and glass materials.
bool isActorGeomMaterialValid(int material)
{
    return material >= 0 && material <= 16 && material != eGeomMaterialConveyor && material != eGeomMaterialGlass;
}

// ---- SGeomInfo ------------------------------------------------------------------------------

void SGeomInfo::setDefaults()
{
    // Records are reused from part to part in setup, so each field has to be put back, the hull
    // pointers included: only a convex part sets them again.
    type = 0;
    position = CVector(0.0f, 0.0f, 0.0f);
    size = CVector(0.0f, 0.0f, 0.0f);
    orientation.identity();
    groundType = 0;
    material = 0;
    hullVertexCount = 0;
    hullVertices = nullptr;
    hullTriangleCount = 0;
    hullIndices = nullptr;
}

// Sets type and material from tags in the name and returns 1; without a shape tag it returns 0 and
// leaves the record as it was. Shapes are tried in a fixed order, so a name with both "_BOX" and
// "_SPHERE" is a box.
int SGeomInfo::analyzePartName(const char* name)
{
    if (!name)
        return 0;
    int shape;
    if (nameHas(name, "_BOX"))
        shape = eGeomTypeBox;
    else if (nameHas(name, "_SPHERE"))
        shape = eGeomTypeSphere;
    else if (nameHas(name, "_CYLINDER"))
        shape = eGeomTypeCylinder;
    else if (nameHas(name, "_CAPSULE"))
        shape = eGeomTypeCapsule;
    else if (nameHas(name, "_CONVEX"))
        shape = eGeomTypeConvex;
    else
        return 0;
    type = shape;
    // Material tags are matched in the underscore form only, unlike the shape tags, and "_SLICK"
    // wins over "_STICKY".
    if (stristr(name, "_SLICK"))
        material = eGeomMaterialSlick;
    else if (stristr(name, "_STICKY"))
        material = eGeomMaterialSticky;
    else
        material = eGeomMaterialDefault;
    return 1;
}

// Fits the shape already set in type to a mesh, filling position, size and orientation in the
// model's frame. A hull keeps its mesh; the other shapes need a box-like mesh, from whose faces
// the axes are taken. Returns 0 with the reason in error, possibly with some fields already
// changed.
int SGeomInfo::analyzeMesh(const float* vertices, int vertexCount, int stride, const unsigned short* indices,
                           int triangleCount, char* error)
{
    if (!vertices || vertexCount <= 0 || !indices || triangleCount <= 0) {
        snprintf(error, kGeomErrorSize, "Mesh has no triangles");
        return 0;
    }
    // Checked before any vertex is read, since vertexAt trusts its index. Index position 7, for
    // example, is reported as triangle 2.
    for (int i = 0; i < 3 * triangleCount; i++) {
        if (indices[i] >= vertexCount) {
            snprintf(error, kGeomErrorSize, "Mesh triangle %d names vertex %d of %d", i / 3, indices[i], vertexCount);
            return 0;
        }
    }
    if (type == eGeomTypeConvex) {
        // The arrays are borrowed, not copied: the mesh must outlive this record's use, because
        // createGeom and getMass read them later. They read them as packed floats, so a hull's
        // stride must be 12 bytes.
        hullVertices = vertices;
        hullVertexCount = vertexCount;
        hullIndices = indices;
        hullTriangleCount = triangleCount;
        position = hullCentreOfMass(vertices, vertexCount, stride, indices, triangleCount);
        size = hullSizeAbout(position, vertices, vertexCount, stride);
        orientation.identity();
        return 1;
    }

    // The face directions around vertex 0.
    CVector normals[3];
    int normalCount = 0;
    for (int t = 0; t < triangleCount; t++) {
        const unsigned short* tri = indices + 3 * t;
        // Only triangles using index 0 are examined, as one corner of a box touches all three face
        // directions. The faces must therefore share that vertex; with separate vertices for each
        // face only one direction is found and the part is refused.
        if (tri[0] != 0 && tri[1] != 0 && tri[2] != 0)
            continue;
        const CVector n = faceNormal(vertexAt(vertices, stride, tri[0]), vertexAt(vertices, stride, tri[1]),
                                     vertexAt(vertices, stride, tri[2]));
        bool known = false;
        for (int k = 0; k < normalCount && !known; k++) {
            // The absolute value makes opposite normals equal, so winding does not matter here,
            // and the two triangles of one face count once. A cosine of 0.5 is refused; 0.05 goes
            // on as a new direction.
            const float c = fabsf(dot(n, normals[k]));
            if (c > kSameDirection)
                known = true;
            else if (c > kPerpendicular) {
                snprintf(error, kGeomErrorSize,
                         "Mesh isn't a simple box, it has a pair of faces that are neither perpendicular nor parallel.");
                return 0;
            }
        }
        if (known)
            continue;
        if (normalCount == 3) {
            snprintf(error, kGeomErrorSize, "Mesh isn't a simple box");
            return 0;
        }
        normals[normalCount++] = n;
    }
    if (normalCount != 3) {
        snprintf(error, kGeomErrorSize, "Mesh isn't a simple box, it's probably a degenerate plane");
        return 0;
    }

    // The normals are square to each other only within the tolerance, so just the first is used as
    // it is. The cross products rebuild the other two as an exact right-handed set; the third
    // normal is needed only for the count.
    const CVector ax = normals[0];
    const CVector az = normalised(cross(ax, normals[1]));
    const CVector ay = normalised(cross(az, ax));
    setColumns(orientation, ax, ay, az);

    // Starts inside out, so that the first vertex replaces both bounds.
    CVector lo(1e37f, 1e37f, 1e37f), hi(-1e37f, -1e37f, -1e37f);
    for (int i = 0; i < vertexCount; i++) {
        // Measured along the box's own axes and over the whole mesh, not just the faces around
        // vertex 0.
        const CVector local = orientation.xformI2B(vertexAt(vertices, stride, i));
        lo.x = fminf(lo.x, local.x); hi.x = fmaxf(hi.x, local.x);
        lo.y = fminf(lo.y, local.y); hi.y = fmaxf(hi.y, local.y);
        lo.z = fminf(lo.z, local.z); hi.z = fmaxf(hi.z, local.z);
    }
    // The midpoint is in the box's axes and has to be turned back into the model's. With lo.x 2
    // and hi.x 6 the box is 4 long and centred at 4 along its own x.
    position = orientation.xformB2I((lo + hi) * 0.5f);
    // A thin side grows evenly about the same centre, for example from 0.1 to 0.5, so that it
    // passes createGeom's lower limit.
    size = CVector(fmaxf(hi.x - lo.x, kMinSide), fmaxf(hi.y - lo.y, kMinSide), fmaxf(hi.z - lo.z, kMinSide));

    switch (type) {
    case eGeomTypeBox:
    case eGeomTypeSphere:
        return 1;
    case eGeomTypeCapsule:
        // The longest side becomes the capsule's z axis.
        if (size.x > size.y && size.x > size.z) {
            // Axes and sizes are swapped together so that the box stays where it was: sides 6, 2,
            // 2 become 2, 2, 6 with z along the old x. The negated axis keeps the set
            // right-handed.
            setColumns(orientation, az, ay * -1.0f, ax);
            const float t = size.x; size.x = size.z; size.z = t;
        } else if (size.y > size.z) {
            setColumns(orientation, ax * -1.0f, az, ay);
            const float t = size.y; size.y = size.z; size.z = t;
        }
        return 1;
    case eGeomTypeCylinder: {
        // The axis is the side that differs from the other two; it moves to y.
        const float dxy = fabsf(size.x - size.y), dxz = fabsf(size.x - size.z), dyz = fabsf(size.y - size.z);
        // The smallest difference marks the two sides across the axis. Sides 2, 2, 8 have dxy 0,
        // so the axis is z, and the sizes become 2, 8, 2. A tie for smallest, as with a cube or
        // with sides 1, 2, 3, reaches the error below.
        if (dxy < dxz && dxy < dyz) {
            setColumns(orientation, ax * -1.0f, az, ay);
            const float t = size.y; size.y = size.z; size.z = t;
        } else if (dxz < dxy && dxz < dyz) {
            // Already along y.
        } else if (dyz < dxy && dyz < dxz) {
            setColumns(orientation, ay, ax, az * -1.0f);
            const float t = size.x; size.x = size.y; size.y = t;
        } else {
            snprintf(error, kGeomErrorSize,
                     "Can't determine cylinder axis from box size.  (Box can't be a cube.  Yes, this is a kludge.)");
            return 0;
        }
        // The wider of the two cross sides sets the diameter: 2 and 2.2 give 2.2.
        const float across = fmaxf(size.x, size.z);
        size.x = size.z = across;
        return 1;
    }
    default:
        snprintf(error, kGeomErrorSize, "BUG: bogus shape.");
        return 0;
    }
}

// Makes the geom about its own centre and unrotated; position and orientation are left to
// createTransform, or to the caller's choice of body origin. Returns null with the reason in error
// for sizes out of range or a bad hull.
phGeom* SGeomInfo::createGeom(phSpace* space, int categoryBits, int collideBits, char* error) const
{
    if (type != eGeomTypeConvex) {
        const float s[3] = { size.x, size.y, size.z };
        for (float v : s) {
            // Written as a negated range test so that a NaN size is refused too. Hulls skip this
            // check, because their geom is built from vertices and not from size.
            if (!(v >= kMinSide && v <= kMaxSide)) {
                snprintf(error, kGeomErrorSize, "Invalid size: %g,%g,%g", size.x, size.y, size.z);
                return nullptr;
            }
        }
    }
    phGeom* geom = nullptr;
    switch (type) {
    case eGeomTypeSphere:
        // Only the x side counts; y and z have no effect on a sphere's radius.
        geom = CreateSphere(space, kSkin + size.x / 2.0f);
        break;
    case eGeomTypeCapsule: {
        const float r = kSkin + size.x / 2.0f;
        // The straight part between the caps: the whole length less two radii. Size 2, 2, 6 gives
        // radius 1.025 and length 4.025. Size 2, 2, 2.3 passes the range test above but leaves
        // 0.325, under the minimum, and is refused.
        const float l = kSkin + size.z - size.x;
        if (r < kMinSide || l < kMinSide) {
            snprintf(error, kGeomErrorSize, "Invalid bounding box for capsule: X:%f Y:%f Z:%f", size.x, size.y,
                     size.z);
            return nullptr;
        }
        geom = CreateCapsule(space, r, l);
        break;
    }
    case eGeomTypeConvex:
        if (!validConvexHull(hullVertices, hullVertexCount, hullIndices, hullTriangleCount, error))
            return nullptr;
        // The vertices are taken about position, so a hull is centred on its own origin like the
        // other shapes and the same offset places it.
        geom = createHullGeom(space, hullVertices, hullVertexCount, hullIndices, hullTriangleCount, position, error);
        if (!geom)
            return nullptr;
        break;
    case eGeomTypeCylinder:
        geom = CreateCylinder(space, kSkin + size.x / 2.0f, kSkin + size.y);
        break;
    default:
        // Any type not named above also ends up as a box.
        geom = CreateBox(space, kSkin + size.x, kSkin + size.y, kSkin + size.z);
        break;
    }
    finishGeom(geom, *this, categoryBits, collideBits);
    return geom;
}

// Gives the geom this part's place in the model's frame. setup later shifts that offset to be
// relative to the common centre of mass.
void SGeomInfo::createTransform(phGeom* geom) const
{
    float R[12];
    matrixToPhysicsRotation(orientation, R);
    const float p[3] = { position.x, position.y, position.z };
    GeomCreateTransform(geom, p, R);
}

// Fills mass with the part's properties in the model's frame, so that several parts can be added
// together. It uses the bare sizes, without the skin the geom gets.
void SGeomInfo::getMass(Mass* mass, float density) const
{
    switch (type) {
    case eGeomTypeCylinder:
        // Axis 2 is y here and axis 3 is z for the capsule, matching the axes analyzeMesh moves
        // the long side to.
        MassSetCylinder(mass, density, 2, size.x / 2.0f, size.y);
        break;
    case eGeomTypeSphere:
        MassSetSphere(mass, density, size.x / 2.0f);
        break;
    case eGeomTypeCapsule:
        MassSetCapsule(mass, density, 3, size.x / 2.0f, size.z - size.x);
        break;
    case eGeomTypeConvex: {
        // The inertia comes about the hull's own centre: taken there, then
        // moved out to it in the model's frame.
        MassSetConvex(mass, density, hullVertices, hullVertexCount, hullIndices, hullTriangleCount);
        const float c[3] = { mass->centerOfMass[0], mass->centerOfMass[1], mass->centerOfMass[2] };
        mass->centerOfMass[0] = mass->centerOfMass[1] = mass->centerOfMass[2] = 0.0f;
        MassTranslate(mass, c[0], c[1], c[2]);
        // Leaves before the rotation and shift below: hull vertices are already in the model's
        // frame, so position would be applied twice.
        return;
    }
    default:
        MassSetBox(mass, density, size.x, size.y, size.z);
        break;
    }
    float R[12];
    matrixToPhysicsRotation(orientation, R);
    // Rotation has to come first, while the centre of mass is still at the origin; after the shift
    // it would swing the part around the model's origin.
    MassRotate(mass, R);
    MassTranslate(mass, position.x, position.y, position.z);
}

// The order of the reads is the stored layout: type, position, size, nine matrix floats, ground
// type, material. The hull arrays are not part of it and keep what they held, so call setDefaults
// first.
void SGeomInfo::loadBinary(CInStream& in)
{
    readBinary(in, &type);
    readBinary(in, &position.x);
    readBinary(in, &position.y);
    readBinary(in, &position.z);
    readBinary(in, &size.x);
    readBinary(in, &size.y);
    readBinary(in, &size.z);
    for (float& m : orientation.m)
        readBinary(in, &m);
    readBinary(in, &groundType);
    readBinary(in, &material);
}

// Tests that every vertex lies on or behind the plane of every triangle, within a tolerance, which
// requires outward winding. Four vertices and four triangles, a tetrahedron, is the least
// accepted. The work grows as triangles times vertices.
bool validConvexHull(const float* vertices, int vertexCount, const unsigned short* indices, int triangleCount,
                     char* error)
{
    if (!vertices || vertexCount < 4 || !indices || triangleCount < 4) {
        snprintf(error, kGeomErrorSize, "Collision part is not a closed hull");
        return false;
    }
    const int stride = 3 * (int)sizeof(float);
    CVector lo = vertexAt(vertices, stride, 0), hi = lo;
    for (int i = 1; i < vertexCount; i++) {
        const CVector v = vertexAt(vertices, stride, i);
        lo.x = fminf(lo.x, v.x); hi.x = fmaxf(hi.x, v.x);
        lo.y = fminf(lo.y, v.y); hi.y = fmaxf(hi.y, v.y);
        lo.z = fminf(lo.z, v.z); hi.z = fmaxf(hi.z, v.z);
    }
    const float extent = fmaxf(hi.x - lo.x, fmaxf(hi.y - lo.y, hi.z - lo.z));
    // Two percent of the largest side plus a fixed 0.02: a hull 9 across may be out by 0.2.
    const float tolerance = 0.02f * (1.0f + extent);
    for (int t = 0; t < triangleCount; t++) {
        const unsigned short* tri = indices + 3 * t;
        // Repeated from analyzeMesh because createGeom calls this on whatever hull its record
        // holds.
        if (tri[0] >= vertexCount || tri[1] >= vertexCount || tri[2] >= vertexCount) {
            snprintf(error, kGeomErrorSize, "Mesh triangle %d names a vertex beyond its %d", t, vertexCount);
            return false;
        }
        const CVector v0 = vertexAt(vertices, stride, tri[0]);
        const CVector n = faceNormal(v0, vertexAt(vertices, stride, tri[1]), vertexAt(vertices, stride, tri[2]));
        const float d0 = dot(n, v0);
        for (int i = 0; i < vertexCount; i++) {
            // The signed distance in front of the face. A flat triangle has a zero normal, so its
            // distances are 0 and it rejects nothing.
            const float out = dot(n, vertexAt(vertices, stride, i)) - d0;
            if (out > tolerance) {
                snprintf(error, kGeomErrorSize,
                         "Collision part is not convex.  Vertex %d is %g ft out of spec.  Allowable limit is %gft", i,
                         out, tolerance);
                return false;
            }
        }
    }
    return true;
}

// Position and rotation give the frame the query is moved into; box is in that frame. Only a ray
// against a convex geom is tested on the real hull; every other pairing, or a null geom, uses the
// box.
bool collideGeom(phGeom* geom, const float* position, const float* rotation, CCollisionInfo& info,
                 const CBoundingBox3D& box)
{
    PROFILE_ENTER(gTagCollideGeom);
    // The working copy is built by placement new in scratch memory, so its destructor is called by
    // hand below, before the cleanup object's scope ends.
    CCollisionInfo* local = new (pushScratchMemory(sizeof(CCollisionInfo))) CCollisionInfo;
    bool hit;
    {
        CScratchLocalCleanupHelper<CCollisionInfo> cleanup(local);
        const CVector at(position[0], position[1], position[2]);
        const CMatrix axes = physicsRotationToMatrix(rotation);
        info.instance(at, axes, local);
        if (local->getPrimitiveType() == eCollisionPrimitiveRay && geom && GeomGetClass(geom) == eGeomConvex)
            hit = rayHitsHull(*local, geom);
        else
            hit = local->intersectBox(box);
        // Results go back to the caller's frame only on a hit; after a miss the restore is
        // skipped.
        if (hit)
            info.instanceRestore(at, axes, *local);
        local->~CCollisionInfo();
    }
    PROFILE_EXIT(gTagCollideGeom);
    return hit;
}

// ---- CGeomContainer ---------------------------------------------------------------------------

CGeomContainer::CGeomContainer()
    : singleSize(0.0f, 0.0f, 0.0f), singleGeom(nullptr), geomCount(0), geoms(nullptr), sizes(nullptr)
{
}

CGeomContainer::~CGeomContainer()
{
    freeMemory();
}

// Destroys the geoms this container owns and empties it. Each setup starts with it and failed ones
// fall back on it. Pointers and count are cleared, so it may be called repeatedly.
void CGeomContainer::freeMemory()
{
    if (geoms) {
        for (int i = 0; i < geomCount; i++)
            GeomDestroy(geoms[i]);
        ourFree(geoms);
        geoms = nullptr;
    }
    geomCount = 0;
    GeomDestroy(singleGeom);
    singleGeom = nullptr;
    if (sizes) {
        ourFree(sizes);
        sizes = nullptr;
    }
}

int CGeomContainer::setup(CModelInstance* model, phBody* body, float mass, EGeomType type, const CBoundingBox3D& box,
                          int categoryBits, int collideBits, CVector* centre, char* error)
{
    return setup(model->getModelPtr(), body, mass, type, box, categoryBits, collideBits, centre, error);
}

// Drops the old geoms and builds new ones from the model or its box. On success it returns 1, with
// centre set to the point of the model that is the body's origin; on failure it returns 0 with the
// reason in error. A type not handled below succeeds without making a geom.
int CGeomContainer::setup(CModel* model, phBody* body, float mass, EGeomType type, const CBoundingBox3D& box,
                          int categoryBits, int collideBits, CVector* centre, char* error)
{
    freeMemory();
    *centre = CVector(0.0f, 0.0f, 0.0f);
    switch (type) {
    case eGeomTypeBox:
    case eGeomTypeSphere:
    case eGeomTypeCapsule:
    case eGeomTypeCylinder: {
        // The box is used as it stands, without analyzeMesh: sides are not swapped or raised, so a
        // capsule runs along z, a cylinder along y, and a side under 0.5 fails in createGeom.
        SGeomInfo one;
        one.setDefaults();
        one.type = type;
        one.position = box.center();
        one.size = box.max - box.min;
        return setup(1, &one, body, mass, categoryBits, collideBits, centre, error);
    }
    case eGeomTypeModelParts: {
        // The extra record is a work slot: a part's name is parsed into it before the limit is
        // tested, so untagged parts can still be passed over when the list is full.
        SGeomInfo parts[kMaxGeomParts + 1];
        int count = 0;
        for (int i = 0; i < model->collisionPartCount; i++) {
            const CCollisionMesh* mesh = model->getCollisionPartByIndex(i);
            // Node names list the model's ordinary parts first, then its collision parts, hence
            // the offset.
            const char* name = model->getNodeName(model->parts.n() + i);
            SGeomInfo& part = parts[count];
            part.setDefaults();
            if (!part.analyzePartName(name))
                continue;
            if (count == kMaxGeomParts) {
                snprintf(error, kGeomErrorSize, "Too many geoms");
                return 0;
            }
            // A buffer of its own, because the message below is written to error and cannot also
            // read from it. The precisions there cut the name to 47 characters and the reason to
            // 180.
            char reason[kGeomErrorSize];
            if (!part.analyzeMesh(&mesh->vertices[0].x, mesh->vertexCount, (int)sizeof(CVector), mesh->indices,
                                  mesh->triangleCount, reason)) {
                snprintf(error, kGeomErrorSize, "Error with part '%.47s'.  %.180s", name, reason);
                return 0;
            }
            part.groundType = collisionPartGroundType(mesh);
            count++;
        }
        return setup(count, parts, body, mass, categoryBits, collideBits, centre, error);
    }
    case eGeomTypeConvex: {
        if (model->collisionPartCount != 1) {
            snprintf(error, kGeomErrorSize, "Can't find single collision part for convex hull");
            return 0;
        }
        const CCollisionMesh* mesh = model->getCollisionPartByIndex(0);
        SGeomInfo hull;
        hull.setDefaults();
        hull.type = eGeomTypeConvex;
        // analyzeMesh comes first since it checks the pointers and indices and fills the hull
        // fields that validConvexHull reads.
        if (!hull.analyzeMesh(&mesh->vertices[0].x, mesh->vertexCount, (int)sizeof(CVector), mesh->indices,
                              mesh->triangleCount, error) ||
            !validConvexHull(hull.hullVertices, hull.hullVertexCount, hull.hullIndices, hull.hullTriangleCount,
                             error))
            return 0;
        // The mass about the hull's own centroid, which becomes the body's
        // origin; the geom's vertices are taken about the same point.
        Mass m;
        MassSetConvexTotal(&m, mass, hull.hullVertices, hull.hullVertexCount, hull.hullIndices,
                           hull.hullTriangleCount);
        *centre = CVector(m.centerOfMass[0], m.centerOfMass[1], m.centerOfMass[2]);
        m.centerOfMass[0] = m.centerOfMass[1] = m.centerOfMass[2] = 0.0f;
        singleGeom = createHullGeom(mainSpace(), hull.hullVertices, hull.hullVertexCount, hull.hullIndices,
                                    hull.hullTriangleCount, *centre, error);
        if (!singleGeom) {
            *centre = CVector(0.0f, 0.0f, 0.0f);
            return 0;
        }
        // Measured about the body's origin, so that a centred box of this size covers the hull.
        singleSize = hullSizeAbout(*centre, hull.hullVertices, hull.hullVertexCount, 3 * (int)sizeof(float));
        if (body) {
            GeomSetBody(singleGeom, body);
            BodySetMass(body, &m);
        }
        // This path does not go through finishGeom: only the category and collide bits are set,
        // not material or ground type.
        GeomSetCategoryBits(singleGeom, (u32)categoryBits);
        GeomSetCollideBits(singleGeom, (u32)collideBits);
        return 1;
    }
    default:
        return 1;
    }
}

// Turns finished records into geoms and, when there is a body, gives it their combined mass scaled
// to the requested total. A null body gets geoms only, and mass is then unused.
int CGeomContainer::setup(int count, const SGeomInfo* parts, phBody* body, float mass, int categoryBits,
                          int collideBits, CVector* centre, char* error)
{
    freeMemory();
    *centre = CVector(0.0f, 0.0f, 0.0f);
    if (count < 1) {
        snprintf(error, kGeomErrorSize, "Must have at least one geom");
        return 0;
    }
    Mass total;
    MassSetZero(&total);
    // One unrotated part needs no transform: its geom sits at the body's origin, and centre
    // carries the offset. A rotated single part takes the array path with a count of one.
    if (count == 1 && isIdentity(parts[0].orientation, 0.001f)) {
        singleGeom = parts[0].createGeom(mainSpace(), categoryBits, collideBits, error);
        if (!singleGeom) {
            freeMemory();
            return 0;
        }
        // Density 1 makes mass equal volume, so parts share the total by volume: volumes 1 and 3
        // with a mass of 8 end up as 2 and 6.
        parts[0].getMass(&total, 1.0f);
        if (body)
            GeomSetBody(singleGeom, body);
        *centre = parts[0].position;
        singleSize = parts[0].size;
    } else {
        geoms = (phGeom**)ourMalloc(count * (int)sizeof(phGeom*));
        sizes = (CVector*)ourMalloc(count * (int)sizeof(CVector));
        if (!geoms || !sizes)
            GTFO("CGeomContainer::setup - Out of memory");
        for (int i = 0; i < count; i++) {
            phGeom* geom = parts[i].createGeom(mainSpace(), categoryBits, collideBits, error);
            if (!geom) {
                freeMemory();
                return 0;
            }
            // Counted only once the geom exists, so that after a failure part way freeMemory
            // destroys just the ones made.
            geoms[geomCount++] = geom;
            parts[i].createTransform(geom);
            if (body)
                GeomSetBody(geom, body);
            Mass m;
            parts[i].getMass(&m, 1.0f);
            MassAdd(&total, &m);
            sizes[i] = parts[i].size;
        }
        *centre = CVector(total.centerOfMass[0], total.centerOfMass[1], total.centerOfMass[2]);
        // Needs a second pass, as the centre is known only once every part has been added. Two
        // equal boxes at x 0 and 4 have their centre at 2 and end at offsets -2 and 2.
        for (int i = 0; i < geomCount; i++) {
            const float* p = GeomGetTransformPosition(geoms[i]);
            GeomSetTransformPosition(geoms[i], p[0] - centre->x, p[1] - centre->y, p[2] - centre->z);
        }
    }
    if (body) {
        // The same shift the geoms received, which puts the centre of mass at the body's origin.
        // Scaling to the requested mass follows.
        MassTranslate(&total, -centre->x, -centre->y, -centre->z);
        MassAdjust(&total, mass);
        BodySetMass(body, &total);
    }
    return 1;
}

// ---- Forwarding ---------------------------------------------------------------------------------

#define FOR_EACH_GEOM(call)                                                                                  \
    do {                                                                                                     \
        if (singleGeom) {                                                                                    \
            phGeom* g = singleGeom;                                                                          \
            call;                                                                                            \
        }                                                                                                    \
        for (int i = 0; i < geomCount; i++) {                                                                \
            phGeom* g = geoms[i];                                                                            \
            call;                                                                                            \
        }                                                                                                    \
    } while (0)

// This and the setters below act on the lone geom or on each geom of the array, whichever setup
// filled, and do nothing on an empty container. The settings are not remembered, so a new setup
// needs them again.
void CGeomContainer::setOwner(void* owner) { FOR_EACH_GEOM(GeomSetOwner(g, owner)); }
void CGeomContainer::setGroundType(int groundType) { FOR_EACH_GEOM(GeomSetGroundType(g, groundType)); }
void CGeomContainer::setMaterial(EGeomMaterial material) { FOR_EACH_GEOM(GeomSetMaterial(g, material)); }
void CGeomContainer::setBody(phBody* body) { FOR_EACH_GEOM(GeomSetBody(g, body)); }
void CGeomContainer::setNotifyContext(void* context) { FOR_EACH_GEOM(GeomSetNotifyContext(g, context)); }
void CGeomContainer::setNotifyContactCallback(phNotifyContactCallback callback)
{
    FOR_EACH_GEOM(GeomSetNotifyContactCallback(g, callback));
}
void CGeomContainer::setCollideFilterCallback(phCollideFilterCallback callback)
{
    FOR_EACH_GEOM(GeomSetCollideFilterCallback(g, callback));
}
void CGeomContainer::enable() { FOR_EACH_GEOM(GeomEnable(g)); }
void CGeomContainer::disable() { FOR_EACH_GEOM(GeomDisable(g)); }
void CGeomContainer::setPosition(const CVector& position)
{
    // Every geom gets the same position; the offsets between parts are held in their transforms.
    FOR_EACH_GEOM(GeomSetPosition(g, position.x, position.y, position.z));
}
void CGeomContainer::setRotation(const CMatrix& rotation)
{
    float R[12];
    matrixToPhysicsRotation(rotation, R);
    FOR_EACH_GEOM(GeomSetRotation(g, R));
}

int CGeomContainer::getSizeInBytes() const
{
    int bytes = (int)sizeof(*this);
    FOR_EACH_GEOM(bytes += GeomGetSizeInBytes(g));
    return bytes;
}

#undef FOR_EACH_GEOM

phGeom* CGeomContainer::getSingleGeom() const
{
    if (singleGeom)
        return singleGeom;
    // With several parts the first stands for the group; an empty container gives null.
    return geomCount > 0 ? geoms[0] : nullptr;
}

// Tests a query against each part of a multi-part container. A container with a single geom
// returns false at once, leaving info alone.
bool CGeomContainer::collideWithMe(CCollisionInfo& info)
{
    if (singleGeom)
        return false;
    const int oldPart = info.context.partIndex;
    const int oldGround = info.context.groundType;
    bool hit = false;
    for (int i = 0; i < geomCount; i++) {
        phGeom* geom = geoms[i];
        // Set before the test so that the query carries this part's index and ground type. The
        // caller's values are put back after the loop, also when it stops early.
        info.context.partIndex = i;
        info.context.groundType = GeomGetGroundType(geom);
        // The box is centred on the geom and uses the size without the skin.
        const CVector half = sizes[i] * 0.5f;
        const bool partHit = collideGeom(geom, GeomGetPosition(geom), GeomGetRotation(geom), info,
                                         CBoundingBox3D(half * -1.0f, half));
        // Without stopAtFirstHit the remaining parts are still tested after a hit, each against
        // the query as the earlier hits left it.
        hit = hit || partHit;
        if (partHit && info.stopAtFirstHit)
            break;
    }
    info.context.partIndex = oldPart;
    info.context.groundType = oldGround;
    return hit;
}
