/*
 * Draws random points and normals in a shape's own space, tests whether a point lies inside, and
 * reads the shapes from effect files. The factory makes a shape from its type number, and each
 * loadBinary reads the base's surface flag and thickness before its own fields. Shape modules wrap
 * one shape and bring world points into its space through their frame instance; a region joins
 * several such modules. Draws that share a formula are stored in locals one at a time, because C++
 * leaves the evaluation order of arguments open and the order decides which number goes where.
 */
#include "effects/vizarovev_shapes.h"

#include "core/io/woxstream.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "effects/vizarovev_binary.h"
#include "effects/vizarovev_effect.h"

// √v for v > 0, else 0.
static float rootOrZero(float v)
{
    // A NaN fails the comparison and so gives 0 as well.
    return v > 0.0f ? mathSqrt(v) : 0.0f;
}

// θ = 2π·u: one draw.
static float randomTurn()
{
    return k2Pi * randomUnit();
}

// v scaled to unit length, or (0, 1, 0) when its squared length is exactly 0.
static CVector unitOrUp(const CVector& v)
{
    const float lengthSq = v.lengthSq();
    // Very short vectors end here too: a length of 1e-30 squares to less than a float can hold and
    // becomes 0.
    if (lengthSq == 0.0f)
        return kUnitVectorY;
    return v * (1.0f / mathSqrt(lengthSq));
}

// Equal steps of z cut equal areas from a sphere, so an even z and an even turn spread directions
// evenly, without crowding at the poles. For z = 0.6 the circle's radius r is 0.8.
CVector zfaRandomDirectionVector()
{
    const float z = randomSigned();
    const float theta = randomTurn();
    const float r = rootOrZero(1.0f - z * z);
    return CVector(r * mathCos(theta), r * mathSin(theta), z);
}

CVector zfaRandomPointInUnitSphere()
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    // The unit ball fills about 52% of the cube the tries are drawn from, so roughly 3 calls in
    // 10,000 miss all 11 times and go on to the fallback.
    for (int i = 0; i < 11; i++) {
        x = randomSigned();
        y = randomSigned();
        z = randomSigned();
        if (x * x + y * y + z * z <= 1.0f)
            return CVector(x, y, z);
    }
    // A point inside from the last try, with no further draws.
    const float r = rootOrZero(1.0f - x * x);
    // x and y give a unit direction and z a scale k from 0 to 1, so the result cannot leave the
    // sphere. The rejected try (0.6, 0, -0.92) gives r = 0.8, phi = pi and k = 0.8, hence (-0.64,
    // 0, 0.48).
    const float phi = kPi * (1.0f + y);
    const float k = 1.0f - rootOrZero(0.5f + 0.5f * z);
    return CVector(k * r * mathCos(phi), k * r * mathSin(phi), k * x);
}

// ---- The base and the factory ------------------------------------------------------

CVizarovevShape* CVizarovevShape::createNewShape(s32 type)
{
    switch (type) {
    case eShapeType_InfiniteVolume: return new CVizarovevInfiniteVolume();
    case eShapeType_Point: return new CVizarovevPoint();
    case eShapeType_Sphere: return new CVizarovevSphere();
    case eShapeType_Box: return new CVizarovevBox();
    case eShapeType_Cylinder: return new CVizarovevCylinder();
    case eShapeType_Disk: return new CVizarovevDisk();
    case eShapeType_Cone: return new CVizarovevCone();
    // The null goes with the refusal; the module's loadBinary tests it before it reads a shape
    // record.
    default: refuseVizarovevLoad("Unknown Vizarovev shape type"); return nullptr;
    }
}

void CVizarovevShape::loadBinary(CInStream& in)
{
    readVizarovevFlag(in, &surface);
    readBinary(in, &thickness);
}

// ---- Infinite volume and point -----------------------------------------------------

CVector CVizarovevInfiniteVolume::getPoint()
{
    debugPrintf("Trying to get a point in a infinite volume!\n");
    return CVector(0.0f, 0.0f, 0.0f);
}

void CVizarovevInfiniteVolume::getPointAndNormal(CVector* point, CVector* normal)
{
    debugPrintf("Trying to get a point in a infinite volume!\n");
    *point = CVector(0.0f, 0.0f, 0.0f);
    *normal = zfaRandomDirectionVector();
}

void CVizarovevPoint::getPointAndNormal(CVector* point, CVector* normal)
{
    *point = CVector(0.0f, 0.0f, 0.0f);
    *normal = zfaRandomDirectionVector();
}

// ---- Sphere ------------------------------------------------------------------------

// The ellipsoid's point: on its surface (within the thickness) or inside.
static CVector ellipsoidPoint(const CVizarovevSphere& s)
{
    // The same offset d is added to all three radii: with radii 2, 1, 1, thickness 0.1 and a = 0.5
    // the point lies on the ellipsoid of radii 2.05, 1.05, 1.05. The offset is drawn first here
    // but last for the round sphere.
    if (s.surface) {
        const float a = randomSigned();
        const float z = randomSigned();
        const float theta = randomTurn();
        const float d = s.thickness * a;
        const float c = rootOrZero(1.0f - z * z);
        return CVector(c * mathCos(theta) * (s.radiusX + d), c * mathSin(theta) * (s.radiusY + d),
                       z * (s.radiusZ + d));
    }
    // Stretching the unit ball along its axes keeps an even spread even, so no weighting by radius
    // is needed.
    const CVector p = zfaRandomPointInUnitSphere();
    return CVector(p.x * s.radiusX, p.y * s.radiusY, p.z * s.radiusZ);
}

static CVector foldedIntoHemisphere(const CVizarovevSphere& s, CVector p)
{
    // Mirroring keeps each drawn point instead of drawing again, so a hemisphere takes as many
    // draws as a full sphere. containsPoint cuts at the same plane, y = 0.
    if (s.hemisphere && p.y < 0.0f)
        p.y = -p.y;
    return p;
}

CVector CVizarovevSphere::getPoint()
{
    CVector p;
    if (ellipsoid) {
        p = ellipsoidPoint(*this);
    } else if (surface) {
        const float z = randomSigned();
        const float theta = randomTurn();
        const float a = randomSigned();
        const float d = thickness * a;
        const float c = rootOrZero(1.0f - z * z);
        p = CVector(c * mathCos(theta), c * mathSin(theta), z) * (radiusX + d);
    } else {
        p = zfaRandomPointInUnitSphere() * radiusX;
    }
    return foldedIntoHemisphere(*this, p);
}

void CVizarovevSphere::getPointAndNormal(CVector* point, CVector* normal)
{
    // Dividing each coordinate by its squared radius gives the gradient of the ellipsoid through
    // the point, so inner points get a fitting normal too. With radii 2, 1, 1 the point (1.414,
    // 0.707, 0) gives about (0.447, 0.894, 0).
    if (ellipsoid) {
        *point = foldedIntoHemisphere(*this, ellipsoidPoint(*this));
        *normal = unitOrUp(CVector(point->x / (radiusX * radiusX), point->y / (radiusY * radiusY),
                                   point->z / (radiusZ * radiusZ)));
        return;
    }
    // The draws come in the order getPoint uses for a round surface. The normal is folded before
    // the point is built on it, so both lie in the same half.
    if (surface) {
        const float z = randomSigned();
        const float theta = randomTurn();
        const float c = rootOrZero(1.0f - z * z);
        *normal = foldedIntoHemisphere(*this, CVector(c * mathCos(theta), c * mathSin(theta), z));
        const float a = randomSigned();
        *point = *normal * (radiusX + thickness * a);
        return;
    }
    // The normal is taken before scaling, so it does not depend on the radius; a point exactly at
    // the centre gets (0, 1, 0).
    const CVector p = foldedIntoHemisphere(*this, zfaRandomPointInUnitSphere());
    *normal = unitOrUp(p);
    *point = p * radiusX;
}

bool CVizarovevSphere::containsPoint(const CVector& p) const
{
    // The solid is tested whatever the surface flag says, and thickness is ignored: a surface
    // point drawn outside the radius does not count as contained.
    if (hemisphere && p.y < 0.0f)
        return false;
    if (ellipsoid) {
        const float x = p.x / radiusX, y = p.y / radiusY, z = p.z / radiusZ;
        return x * x + y * y + z * z <= 1.0f;
    }
    return p.lengthSq() <= radiusX * radiusX;
}

void CVizarovevSphere::loadBinary(CInStream& in)
{
    CVizarovevShape::loadBinary(in);
    readVizarovevFlag(in, &ellipsoid);
    readBinary(in, &radiusX);
    // All three radii are in the record even for a round sphere, which uses only the first.
    readBinary(in, &radiusY);
    readBinary(in, &radiusZ);
    readVizarovevFlag(in, &hemisphere);
}

// ---- Box ---------------------------------------------------------------------------

CVector CVizarovevBox::getPoint()
{
    // size holds full edge lengths, hence the half: with size.x = 4 and a = -0.5, x is -1.
    if (!surface) {
        // Drawn z, y, x.
        const float c = randomSigned();
        const float b = randomSigned();
        const float a = randomSigned();
        return CVector(a * size.x * 0.5f, b * size.y * 0.5f, c * size.z * 0.5f);
    }
    const float a = randomSigned();
    const float b = randomSigned();
    const float t = thickness;
    // This works in doubled coordinates, halved at the return. With size.x = 4, thickness 0.5 and
    // a draw of 0.5, d is 0.5 and x is 2.25, a quarter beyond the face at 2. A thickness of 0
    // takes one draw fewer.
    const float d = t != 0.0f ? 2.0f * t * randomSigned() : 0.0f;
    // Each face is equally likely whatever its area.
    CVector p;
    // A box of 10 by 10 by 1 gets a third of its points on the two large faces, though they hold
    // five sixths of its area.
    switch (randomStep() % 6) {
    case 0: p = CVector(size.x + d, a * (size.y + t), b * (size.z + t)); break;
    case 1: p = CVector(-(size.x + d), a * (size.y + t), b * (size.z + t)); break;
    case 2: p = CVector(a * (size.x + t), size.y + d, b * (size.z + t)); break;
    case 3: p = CVector(a * (size.x + t), -(size.y + d), b * (size.z + t)); break;
    case 4: p = CVector(a * (size.x + t), b * (size.y + t), size.z + d); break;
    default: p = CVector(a * (size.x + t), b * (size.y + t), -(size.z + d)); break;
    }
    return p * 0.5f;
}

// The normal follows from the finished position, not from the face that was drawn: in a 10 by 10
// by 1 box the point (3, 1, 0.5) gets (1, 0, 0) unless upNormal is set.
void CVizarovevBox::getPointAndNormal(CVector* point, CVector* normal)
{
    *point = getPoint();
    *normal = getNormalAt(*point);
}

CVector CVizarovevBox::getNormalAt(const CVector& p) const
{
    if (upNormal)
        return CVector(0.0f, 0.0f, 1.0f);
    // The largest magnitude as it is, not relative to the box; ties go to
    // z, then y; a coordinate of 0 or less gives the negative axis.
    const float ax = mathAbs(p.x), ay = mathAbs(p.y), az = mathAbs(p.z);
    if (ax > ay && ax > az)
        return CVector(p.x > 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f);
    if (ay > az)
        return CVector(0.0f, p.y > 0.0f ? 1.0f : -1.0f, 0.0f);
    return CVector(0.0f, 0.0f, p.z > 0.0f ? 1.0f : -1.0f);
}

bool CVizarovevBox::containsPoint(const CVector& p) const
{
    // Doubling the point instead of halving the size gives the same test. The faces count as
    // inside, and a negative size contains nothing.
    return -size.x <= 2.0f * p.x && 2.0f * p.x <= size.x && -size.y <= 2.0f * p.y && 2.0f * p.y <= size.y &&
           -size.z <= 2.0f * p.z && 2.0f * p.z <= size.z;
}

void CVizarovevBox::loadBinary(CInStream& in)
{
    CVizarovevShape::loadBinary(in);
    readVizarovevVector(in, &size);
    readVizarovevFlag(in, &upNormal);
}

// ---- Cylinder ----------------------------------------------------------------------

// The round cylinder of one radius about z, as the cylinder and the cone's
// fallbacks draw it: θ, the radius, then the height.
static void roundCylinderPoint(float radius, float height, bool surface, float thickness, CVector* point,
                               CVector* normal)
{
    const float theta = randomTurn();
    const CVector n(mathSin(theta), mathCos(theta), 0.0f);
    // The root spreads points evenly over the disc: for radius 2 a draw of 0.25 gives 1, so a
    // quarter of the points fall in the inner quarter of the area. On the surface the offset is at
    // most half the thickness, where the sphere's reaches all of it.
    const float rho = surface ? radius + thickness * (randomUnit() - 0.5f) : radius * mathSqrt(randomUnit());
    *point = CVector(n.x * rho, n.y * rho, height * (randomUnit() - 0.5f));
    *normal = n;
}

CVector CVizarovevCylinder::getPoint()
{
    CVector point, normal;
    getPointAndNormal(&point, &normal);
    return point;
}

void CVizarovevCylinder::getPointAndNormal(CVector* point, CVector* normal)
{
    // Without the elliptical flag radiusX serves both axes and radiusY is ignored.
    if (!elliptical) {
        roundCylinderPoint(radiusX, height, surface, thickness, point, normal);
        return;
    }
    const float theta = randomTurn();
    const CVector n(mathSin(theta), mathCos(theta), 0.0f);
    if (surface) {
        const float d = thickness * (randomUnit() - 0.5f);
        point->x = n.x * (radiusX + d);
        point->y = n.y * (radiusY + d);
    } else {
        const float w = mathSqrt(randomUnit());
        point->x = w * n.x * radiusX;
        point->y = w * n.y * radiusY;
    }
    // Height is drawn last and centred on 0. The normal below is (n.x / radiusX, n.y / radiusY)
    // multiplied by both radii, which avoids dividing by a radius of 0.
    point->z = height * (randomUnit() - 0.5f);
    // The ellipse's normal; with both radii 0 there is none, and the radial
    // direction stands in for it.
    const CVector e(n.x * radiusY, n.y * radiusX, 0.0f);
    *normal = e.lengthSq() > 0.0f ? e * (1.0f / e.length()) : n;
}

bool CVizarovevCylinder::containsPoint(const CVector& p) const
{
    // The end caps count as inside: a height of 4 accepts z from -2 to 2.
    if (p.z < -height / 2.0f || p.z > height / 2.0f)
        return false;
    if (elliptical) {
        const float x = p.x / radiusX, y = p.y / radiusY;
        return x * x + y * y <= 1.0f;
    }
    return p.x * p.x + p.y * p.y <= radiusX * radiusX;
}

void CVizarovevCylinder::loadBinary(CInStream& in)
{
    CVizarovevShape::loadBinary(in);
    readVizarovevFlag(in, &elliptical);
    readBinary(in, &radiusX);
    readBinary(in, &radiusY);
    readBinary(in, &height);
}

// ---- Disk --------------------------------------------------------------------------

// Steps 2 and 3 of the disk's point, after its direction was drawn.
static CVector diskPoint(const CVizarovevDisk& disk, float nx, float ny)
{
    CVector p;
    if (disk.surface) {
        const float d = disk.thickness * (randomUnit() - 0.5f);
        p.x = nx * (disk.radiusX + d);
        p.y = ny * (disk.radiusY + d);
    } else {
        const float w = mathSqrt(randomUnit());
        p.x = nx * disk.radiusX * w;
        p.y = ny * disk.radiusY * w;
    }
    // z spans the full thickness to either side, while the rim offset above spans half of it: a
    // thickness of 0.5 gives z within 0.5 and a rim within 0.25.
    p.z = -disk.thickness + 2.0f * disk.thickness * randomUnit();
    return p;
}

CVector CVizarovevDisk::getPoint()
{
    const float theta = randomTurn();
    return diskPoint(*this, mathSin(theta), mathCos(theta));
}

void CVizarovevDisk::getPointAndNormal(CVector* point, CVector* normal)
{
    const float theta = randomTurn();
    const float nx = mathSin(theta), ny = mathCos(theta);
    // radialNormal wins over twoSided. phi turns the normal in the upright plane through the
    // point's direction: 0 gives +z, a quarter turn points outward, half a turn gives -z. Either
    // mode takes one draw before diskPoint, so its points differ from getPoint's for the same
    // random sequence.
    if (radialNormal) {
        const float phi = randomTurn();
        *normal = CVector(mathSin(phi) * nx, mathSin(phi) * ny, mathCos(phi));
    } else if (twoSided) {
        *normal = CVector(0.0f, 0.0f, randomUnit() > 0.5f ? 1.0f : -1.0f);
    } else {
        *normal = CVector(0.0f, 0.0f, 1.0f);
    }
    *point = diskPoint(*this, nx, ny);
}

void CVizarovevDisk::loadBinary(CInStream& in)
{
    CVizarovevShape::loadBinary(in);
    readVizarovevFlag(in, &elliptical);
    readBinary(in, &radiusX);
    readBinary(in, &radiusY);
    readVizarovevFlag(in, &twoSided);
    readVizarovevFlag(in, &radialNormal);
}

// ---- Cone --------------------------------------------------------------------------

CVector CVizarovevCone::getPoint()
{
    CVector point, normal;
    getPointAndNormal(&point, &normal);
    return point;
}

void CVizarovevCone::getPointAndNormal(CVector* point, CVector* normal)
{
    const float r0 = bottomRadius, r1 = topRadius, h = height;
    const float delta = r1 - r0;
    // Equal radii must leave here, since the wall's height fraction is found by dividing by delta.
    // A height of 0 also takes this path, with the bottom radius.
    if (delta == 0.0f || h == 0.0f) {
        roundCylinderPoint(r0, h, surface, thickness, point, normal);
        return;
    }
    // The wall's normal leans against the widening: radii 0 and 3 with height 4 give a slant of 5,
    // an outward part of 0.8 and a z of -0.6. Points inside get the same normal as the wall beside
    // them.
    const float slant = mathSqrt(h * h + delta * delta);
    if (surface) {
        // Area-weighted along the side wall; the thickness is not used.
        const float rho = mathSqrt(r0 * r0 + (r1 * r1 - r0 * r0) * randomUnit());
        const float theta = randomTurn();
        // The height follows from the drawn radius. With radii 1 and 3 a draw of 0.5 gives rho =
        // 2.236 and f = 0.618, above the middle because the wider part has more wall.
        const float f = (rho - r0) / delta;
        const float s = mathSin(theta), c = mathCos(theta);
        *point = CVector(s * rho, c * rho, h * (f - 0.5f));
        *normal = CVector(s * h / slant, c * h / slant, -delta / slant);
        return;
    }
    const float widest = r0 > r1 ? r0 : r1;
    // g is a squared radius within the widest disc and f a height; keeping the pair only if it
    // fits the slice weights each height by its area. With radii 1 and 3, f = 0.5 gives r = 2 and
    // keeps g up to 4. With radii of 0 or more, at least a third of the tries succeed on average.
    for (int i = 0; i < 100; i++) {
        const float g = widest * widest * randomUnit();
        const float f = randomUnit();
        const float r = r0 + f * delta;
        if (g <= r * r) {
            const float theta = randomTurn();
            const float rho = mathSqrt(g);
            const float s = mathSin(theta), c = mathCos(theta);
            *point = CVector(s * rho, c * rho, h * (f - 0.5f));
            *normal = CVector(s * h / slant, c * h / slant, -delta / slant);
            return;
        }
    }
    // The narrower radius keeps the substitute cylinder inside the cone.
    roundCylinderPoint(r0 < r1 ? r0 : r1, h, surface, thickness, point, normal);
}

bool CVizarovevCone::containsPoint(const CVector& p) const
{
    // Tested first because the next step divides by the height.
    if (height <= 0.0f)
        return false;
    const float f = (p.z + height / 2.0f) / height;
    if (f < 0.0f || f > 1.0f)
        return false;
    // For height 4 and radii 1 and 3, z = 1 gives f = 0.75 and r = 2.5. The test below shuts out
    // the tip itself, and a negative r, whose square would look valid.
    const float r = bottomRadius + f * (topRadius - bottomRadius);
    if (r <= 0.0f)
        return false;
    return p.x * p.x + p.y * p.y <= r * r;
}

void CVizarovevCone::loadBinary(CInStream& in)
{
    CVizarovevShape::loadBinary(in);
    readBinary(in, &bottomRadius);
    readBinary(in, &topRadius);
    readBinary(in, &height);
}

// ---- Shape modules and regions -----------------------------------------------------

CShapeModule::~CShapeModule()
{
    delete ownedShape;
}

void CShapeModule::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    // The class fixes the shape's kind, so no type number comes before its record, and ownedShape
    // must exist before loading.
    ownedShape->loadBinary(in);
}

bool CShapeModule::containsPoint(CEffectInstance* instance, const CVector& worldPoint) const
{
    const SZfaFrameInstance* fi = instance->getFrameInstance(this);
    // Without a frame instance there is no space to test in, so the module contains nothing.
    if (!fi)
        return false;
    return ownedShape->containsPoint(worldPoint * fi->worldToLocal);
}

bool isShapeModuleType(int moduleType)
{
    // This relies on the shape module types staying consecutive, 26 to 29.
    return moduleType >= eModuleType_SphereShape && moduleType <= eModuleType_ConeShape;
}

void CVizarovevRegion::loadBinary(CInStream& in)
{
    CVizarovevModule::loadBinary(in);
    // containsPoint casts its children to CShapeModule unchecked, so this test must pass first. It
    // asks only for the type, which the class fixes, so a child's own record need not have been
    // read.
    for (int i = 0; i < childCount; i++) {
        if (!isShapeModuleType(children[i]->getType())) {
            refuseVizarovevLoad("VIZAROVEV: Region module %d has child %d, which is not a shape module", moduleIndex,
                                children[i]->moduleIndex);
            return;
        }
    }
}

bool CVizarovevRegion::containsPoint(CEffectInstance* instance, const CVector& worldPoint) const
{
    // The region is the union of its shapes: the first hit decides, and a region without children
    // contains nothing.
    for (int i = 0; i < childCount; i++) {
        if (static_cast<const CShapeModule*>(children[i])->containsPoint(instance, worldPoint))
            return true;
    }
    return false;
}
