// The queries against a triangle tree and a model's collision mesh: the
// tree walk that fits the primitive. Beside the model, so that every layer
// from the actors' base up may test a model's meshes.
#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "core/memory/profile.h"
#include "render/resources/model.h"

static ProfileTag gTagIntersectBVTRay("CCollisionInfo_intersectBVTRay");
static ProfileTag gTagIntersectBVTSphere("CCollisionInfo_intersectBVTSphere");
static ProfileTag gTagIntersectBVTParticle("CCollisionInfo_intersectBVTParticle");
static ProfileTag gTagIntersectBVTMovingSphere("CCollisionInfo_intersectBVTMovingSphere");
static ProfileTag gTagIntersectBVTAABB("CCollisionInfo_intersectBVTAABB");
static ProfileTag gTagIntersectBVTMesh("CCollisionInfo_intersectBVTMesh");
static ProfileTag gTagIntersectBVT("CCollisionInfo_intersectBVT");
static ProfileTag gTagIntersectBVTMeshBVT("CCollisionInfo_intersectBVTMeshBVT");
static ProfileTag gTagIntersectSimpleModel("CCollisionInfo_intersectSimpleModel");

bool CCollisionInfo::intersectBVT(CBoundingVolumeNode* root)
{
    if (!root)
        return false;
    const ProfileScope whole(gTagIntersectBVT);
    switch (primitiveType) {
    case eCollisionPrimitiveRay: {
        const ProfileScope walk(gTagIntersectBVTRay);
        return root->raytrace(this, primitive.ray.start, primitive.ray.delta, t) != 0;
    }
    case eCollisionPrimitiveSphere: {
        const ProfileScope walk(gTagIntersectBVTSphere);
        return root->intersectSphere(this, primitive.sphere.centre, primitive.sphere.radius) != 0;
    }
    case eCollisionPrimitiveMovingSphere: {
        const ProfileScope walk(gTagIntersectBVTMovingSphere);
        return root->intersectMovingSphere(this, primitive.sphere.centre, primitive.sphere.radius, delta) != 0;
    }
    case eCollisionPrimitiveParticle: {
        const ProfileScope walk(gTagIntersectBVTParticle);
        return root->intersectParticle(this) != 0;
    }
    case eCollisionPrimitiveMeshBVT:
        // The tree-against-tree walk needs the second tree's placement and a
        // list for the boxes it finds, which its callers pass it directly.
        return false;
    default: {
        const ProfileScope walk(gTagIntersectBVTAABB);
        return root->intersectAABB(this, rejectBox) != 0;
    }
    }
}

bool CCollisionInfo::intersectCollisionMesh(const CCollisionMesh* mesh)
{
    if (!mesh || !mesh->tree)
        return false;
    const ProfileScope model(gTagIntersectSimpleModel);
    return intersectBVT(mesh->tree->getTree());
}
