// Collision geoms built from a model: a primitive fitted to a bounding box,
// or one geom per collision part that the artist put into the model, each
// part's shape and surface chosen by tags in its name ("_BOX", "_SPHERE",
// "_CYLINDER", "_CAPSULE", "_CONVEX", or with a dot in place of the
// underscore; "_SLICK" and "_STICKY" for the surface). SGeomInfo describes
// one part, CGeomContainer holds the geoms of one body.
//
// Lengths are in feet. Every primitive is made 0.025 ft larger than its
// part (radius and sides), a skin that keeps resting bodies from sinking
// into each other.
//
// A cylinder part is a cylinder geom along its y axis; a convex part is a
// convex geom of its hull, placed at the hull's centre of mass, with the
// hull's mass; the whole model's hull (type 6) is one convex geom about
// the hull's centre of mass, with the whole mass. Queries of the game
// against part geoms test each part as its box, but a ray meets a convex
// part on its hull.
#pragma once

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"
#include "physics/core/collision_kernel.h"

class CCollisionInfo;
class CInStream;
class CModel;
class CModelInstance;
struct Mass;

// The shape an actor or a part asks for.
enum EGeomType : s32 {
    eGeomTypeNone = 0,
    eGeomTypeBox = 1,
    eGeomTypeSphere = 2,
    eGeomTypeCapsule = 3,
    eGeomTypeCylinder = 4,
    eGeomTypeModelParts = 5,   // one geom per tagged collision part of the model
    eGeomTypeConvex = 6,       // the hull of the model's only collision part
};

enum {
    kGeomErrorSize = 256,      // the error texts below are written into buffers of this size
    kMaxGeomParts = 31,        // tagged collision parts of one model
};

// An actor matrix (columns its axes) as the physics core's 3 × 4 rotation
// (rows padded with 0), and back.
void matrixToPhysicsRotation(const CMatrix& m, float* R);
CMatrix physicsRotationToMatrix(const float* R);

// Whether an actor's level data may give its geoms this surface material:
// 0 to 16 but the conveyor (5) and glass (8), which belong to the actors of
// those kinds and which the contact rules cannot pair with just anything.
bool isActorGeomMaterialValid(int material);

struct SGeomInfo {
    // Everything 0, the vectors zero, the orientation the identity.
    void setDefaults();
    // Reads the shape and surface tags of a part's name (any case): 1 when
    // it has a shape tag (type and material set), else 0 with nothing
    // changed. "_SLICK" wins over "_STICKY".
    int analyzePartName(const char* name);
    // Fits the type already set to the triangle mesh (vertices stride bytes
    // apart): 1, or 0 with the reason in error. A box is fitted to the three
    // face directions around vertex 0; a convex hull keeps pointers into the
    // mesh, which must outlive this record.
    int analyzeMesh(const float* vertices, int vertexCount, int stride, const unsigned short* indices,
                    int triangleCount, char* error);
    // The geom in the space with material, ground type and bits; null with
    // the reason in error for a size outside 0.5 ... 99999.9 (a capsule's
    // radius and length included) or a hull that is not convex.
    phGeom* createGeom(phSpace* space, int categoryBits, int collideBits, char* error) const;
    // Puts the geom inside an offset transform of this record's orientation
    // and position.
    void createTransform(phGeom* geom) const;
    // The part's mass at the density, in the model's frame.
    void getMass(Mass* mass, float density) const;
    // The 72-byte little-endian record of a physics definitions file; a
    // field cut short keeps its value.
    void loadBinary(CInStream& in);

    s32 type;                 // EGeomType: 1, 2, 3, 4 or 6
    CVector position;         // the primitive's centre in the model's frame
    CVector size;             // full extents: diameter in x for round shapes, length in z (capsule) or y (cylinder)
    CMatrix orientation;      // the primitive's axes as columns
    s32 groundType;
    s32 material;             // EGeomMaterial
    s32 hullVertexCount;
    const float* hullVertices;             // three floats each, in the model's frame
    s32 hullTriangleCount;
    const unsigned short* hullIndices;     // three per triangle
};

// False with the reason in error when a vertex lies more than
// 0.02 × (1 + the largest extent) outside the plane of a triangle; the
// triangles are wound with their normals pointing out.
bool validConvexHull(const float* vertices, int vertexCount, const unsigned short* indices, int triangleCount,
                     char* error);

// Whether the query, moved into the geom's frame (position, 12-float
// rotation), meets the local box, or, for a ray against a convex geom, the
// geom's hull; its answers are moved back on a hit.
bool collideGeom(phGeom* geom, const float* position, const float* rotation, CCollisionInfo& info,
                 const CBoundingBox3D& box);

// The geoms of one body. Either one unrotated geom at the body's centre
// (singleGeom) or an array of geoms, each inside an offset transform. The
// container owns its geoms.
class CGeomContainer {
public:
    CGeomContainer();
    ~CGeomContainer();

    // From a model: types 1 to 4 fit the box; 5 builds one geom per tagged
    // collision part (its ground type the part's); 6 the hull of the only
    // collision part with the whole mass; other types build nothing. The
    // body (may be null) gets the mass and the geoms; centre receives the
    // body's centre in the model's frame. 1, or 0 with the reason in error
    // (the container then empty).
    int setup(CModel* model, phBody* body, float mass, EGeomType type, const CBoundingBox3D& box, int categoryBits,
              int collideBits, CVector* centre, char* error);
    int setup(CModelInstance* model, phBody* body, float mass, EGeomType type, const CBoundingBox3D& box,
              int categoryBits, int collideBits, CVector* centre, char* error);
    // From part descriptions, in the main space.
    int setup(int count, const SGeomInfo* parts, phBody* body, float mass, int categoryBits, int collideBits,
              CVector* centre, char* error);
    // Destroys every geom.
    void freeMemory();

    // Each forwards to every geom. The owner is kept opaque, as the
    // physics core keeps it (see GeomSetOwner).
    void setOwner(void* owner);
    void setGroundType(int groundType);
    void setMaterial(EGeomMaterial material);
    void setBody(phBody* body);
    void setNotifyContext(void* context);
    void setNotifyContactCallback(phNotifyContactCallback callback);
    void setCollideFilterCallback(phCollideFilterCallback callback);
    void enable();
    void disable();
    void setPosition(const CVector& position);
    void setRotation(const CMatrix& rotation);

    int getSizeInBytes() const;
    // singleGeom, else the first of the array; null when empty.
    phGeom* getSingleGeom() const;
    // The query against the part geoms in order (each tested as its box,
    // the query's part index and ground type the part's meanwhile); a
    // single geom answers false.
    bool collideWithMe(CCollisionInfo& info);

    CVector singleSize;
    phGeom* singleGeom;
    int geomCount;
    phGeom** geoms;
    CVector* sizes;

private:
    CGeomContainer(const CGeomContainer&) = delete;
    CGeomContainer& operator=(const CGeomContainer&) = delete;
};
