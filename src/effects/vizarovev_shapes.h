// Shapes: small solids centred on the origin of a module's reference frame.
// Emitters ask them for random points (and points with unit normals); the
// acceleration and drag modules ask a region whether a particle lies inside.
// The cylinder, disk and cone have their axis along z; a hemisphere is the
// half with y >= 0.
//
// Any module may carry a shape in its common record; the four shape modules
// (types 26 to 29) own one each, whose record follows their common record
// without a type number. A region (type 25) unites the shape modules listed
// as its children; a child that is not a shape module is refused
// when the region's record is read.
//
// Shape records (little-endian words; a flag is true when non-zero), each
// beginning with u32 surface flag and f32 thickness:
//     infinite volume, point   nothing more
//     sphere     u32 ellipsoid, f32 radius x, y, z, u32 hemisphere
//     box        f32 size x, y, z (full edge lengths), u32 up-normal
//     cylinder   u32 elliptical, f32 radius x, y, f32 height
//     disk       u32 elliptical (read, not used), f32 radius x, y,
//                u32 two-sided, u32 radial-normal
//     cone       f32 bottom radius (at z = -height/2), f32 top radius, f32 height
// A short read keeps the field's value and reading goes on.
//
// Every random number is a step of the shared generator gRandomNumber, in
// the order each operation gives: u a uniform draw in [0, 1), s a signed
// one in [-1, 1), θ = 2π·u.
#pragma once

#include "console/types.h"
#include "core/math/vector.h"
#include "effects/vizarovev_module.h"

class CInStream;

enum EVizarovevShapeType {
    eShapeType_InfiniteVolume = 1,
    eShapeType_Point = 2,
    eShapeType_Sphere = 3,
    eShapeType_Box = 4,
    eShapeType_Cylinder = 5,
    eShapeType_Disk = 6,
    eShapeType_Cone = 7,
};

// A random unit direction, uniform over the sphere: z = s, θ, then
// (r cos θ, r sin θ, z) with r = √(1 - z²). Two draws.
CVector zfaRandomDirectionVector();
// A random point of the unit ball: up to 11 tries of three signed draws (x,
// y, z), the first inside kept; after 11 rejections a point inside is built
// from the last try without further draws.
CVector zfaRandomPointInUnitSphere();

class CVizarovevShape {
public:
    explicit CVizarovevShape(s32 type) : type(type), surface(false), thickness(0.0f) {}
    virtual ~CVizarovevShape() {}
    // A new shape of that type with its defaults; any other number is
    // refused "Unknown Vizarovev shape type" and gives null.
    static CVizarovevShape* createNewShape(s32 type);

    virtual s32 getType() const { return type; }
    virtual int getMemorySizeInBytes() const = 0;
    // A point in local space.
    virtual CVector getPoint() = 0;
    // A point and a unit normal in local space.
    virtual void getPointAndNormal(CVector* point, CVector* normal) = 0;
    // Whether a local point lies inside; false for shapes without a volume.
    virtual bool containsPoint(const CVector& localPoint) const { return false; }
    // Reads the surface flag and the thickness; the shapes with fields of
    // their own read their whole record.
    virtual void loadBinary(CInStream& in);

    s32 type;          // EVizarovevShapeType
    bool surface;      // points on the surface instead of in the volume
    f32 thickness;     // depth of the surface layer
};

// No point to give: asking prints "Trying to get a point in a infinite
// volume!\n" and answers the origin (with a random normal).
class CVizarovevInfiniteVolume : public CVizarovevShape {
public:
    CVizarovevInfiniteVolume() : CVizarovevShape(eShapeType_InfiniteVolume) {}
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    CVector getPoint() override;
    void getPointAndNormal(CVector* point, CVector* normal) override;
};

// The origin, with a random normal.
class CVizarovevPoint : public CVizarovevShape {
public:
    CVizarovevPoint() : CVizarovevShape(eShapeType_Point) {}
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    CVector getPoint() override { return CVector(0.0f, 0.0f, 0.0f); }
    void getPointAndNormal(CVector* point, CVector* normal) override;
};

// A sphere of radius x, or an ellipsoid of the three radii; the hemisphere
// flag folds points into y >= 0 and refuses points below.
class CVizarovevSphere : public CVizarovevShape {
public:
    CVizarovevSphere()
        : CVizarovevShape(eShapeType_Sphere), ellipsoid(false), radiusX(1.0f), radiusY(1.0f), radiusZ(1.0f),
          hemisphere(false)
    {
    }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    CVector getPoint() override;
    void getPointAndNormal(CVector* point, CVector* normal) override;
    bool containsPoint(const CVector& p) const override;
    void loadBinary(CInStream& in) override;

    bool ellipsoid;
    f32 radiusX, radiusY, radiusZ;
    bool hemisphere;
};

// A box of full edge lengths size. Its normal is (0, 0, 1) with the
// up-normal flag, else the axis of the point's largest coordinate by
// magnitude (ties go to z, then y), negative for a coordinate of 0 or less.
class CVizarovevBox : public CVizarovevShape {
public:
    CVizarovevBox() : CVizarovevShape(eShapeType_Box), size(1.0f, 1.0f, 1.0f), upNormal(false) {}
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    CVector getPoint() override;
    void getPointAndNormal(CVector* point, CVector* normal) override;
    bool containsPoint(const CVector& p) const override;
    void loadBinary(CInStream& in) override;
    // The normal getPointAndNormal gives a point.
    CVector getNormalAt(const CVector& p) const;

    CVector size;
    bool upNormal;
};

// A cylinder about z; its surface is the side wall only. An elliptical one
// with both radii 0 takes its radial direction as the normal.
class CVizarovevCylinder : public CVizarovevShape {
public:
    CVizarovevCylinder()
        : CVizarovevShape(eShapeType_Cylinder), elliptical(false), radiusX(1.0f), radiusY(1.0f), height(1.0f)
    {
    }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    // getPointAndNormal's point: the same draws.
    CVector getPoint() override;
    void getPointAndNormal(CVector* point, CVector* normal) override;
    bool containsPoint(const CVector& p) const override;
    void loadBinary(CInStream& in) override;

    bool elliptical;
    f32 radiusX, radiusY, height;
};

// A disk in the xy plane spread ±thickness along z; it has no volume test.
class CVizarovevDisk : public CVizarovevShape {
public:
    CVizarovevDisk()
        : CVizarovevShape(eShapeType_Disk), elliptical(false), radiusX(1.0f), radiusY(1.0f), twoSided(false),
          radialNormal(false)
    {
    }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    CVector getPoint() override;
    void getPointAndNormal(CVector* point, CVector* normal) override;
    void loadBinary(CInStream& in) override;

    bool elliptical;   // read; the disk always uses both radii
    f32 radiusX, radiusY;
    bool twoSided;
    bool radialNormal;
};

// A cone about z from the bottom radius at z = -height/2 to the top radius
// at +height/2. Equal radii or a height of 0 make it the cylinder of the
// bottom radius.
class CVizarovevCone : public CVizarovevShape {
public:
    CVizarovevCone() : CVizarovevShape(eShapeType_Cone), bottomRadius(1.0f), topRadius(2.0f), height(1.0f) {}
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    // getPointAndNormal's point: the same draws.
    CVector getPoint() override;
    void getPointAndNormal(CVector* point, CVector* normal) override;
    bool containsPoint(const CVector& p) const override;
    void loadBinary(CInStream& in) override;

    f32 bottomRadius, topRadius, height;
};

// A module that owns one shape, separate from the optional shape of its
// common record.
class CShapeModule : public CVizarovevModule {
public:
    explicit CShapeModule(CVizarovevShape* ownedShape) : ownedShape(ownedShape) {}
    ~CShapeModule() override;
    // Reads the common record, then the owned shape's record.
    void loadBinary(CInStream& in) override;
    // Whether the world point, taken into the module's frame for the
    // instance, lies in the owned shape; false for a module without a frame.
    virtual bool containsPoint(CEffectInstance* instance, const CVector& worldPoint) const;

    CVizarovevShape* ownedShape;
};

class CSphereShapeModule : public CShapeModule {
public:
    CSphereShapeModule() : CShapeModule(new CVizarovevSphere()) {}
    int getType() const override { return eModuleType_SphereShape; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

class CBoxShapeModule : public CShapeModule {
public:
    CBoxShapeModule() : CShapeModule(new CVizarovevBox()) {}
    int getType() const override { return eModuleType_BoxShape; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

class CCylinderShapeModule : public CShapeModule {
public:
    CCylinderShapeModule() : CShapeModule(new CVizarovevCylinder()) {}
    int getType() const override { return eModuleType_CylinderShape; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

class CConeShapeModule : public CShapeModule {
public:
    CConeShapeModule() : CShapeModule(new CVizarovevCone()) {}
    int getType() const override { return eModuleType_ConeShape; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
};

// True for the four shape module types.
bool isShapeModuleType(int moduleType);

// The union of its children, which are shape modules.
class CVizarovevRegion : public CVizarovevModule {
public:
    int getType() const override { return eModuleType_Region; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    // Reads the common record; a child that is not a shape module is refused
    // "VIZAROVEV: Region module %d has child %d, which is not a shape module".
    void loadBinary(CInStream& in) override;
    // True at the first child that contains the point; false without children.
    bool containsPoint(CEffectInstance* instance, const CVector& worldPoint) const;
};
