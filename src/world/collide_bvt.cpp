// A query against a triangle tree: the tree walk that fits the primitive.
#include "collision/collision_info.h"
#include "collision/portbvt.h"

// An empty tree counts as no hit, and each walk's result is reduced to hit or no hit. Further
// details can only come back through the query itself, which is passed to every walk.
bool CCollisionInfo::intersectBVT(CBoundingVolumeNode* root)
{
    if (!root)
        return false;
    switch (primitiveType) {
    case eCollisionPrimitiveRay:
        return root->raytrace(this, primitive.ray.start, primitive.ray.delta, t) != 0;
    case eCollisionPrimitiveSphere:
        return root->intersectSphere(this, primitive.sphere.centre, primitive.sphere.radius) != 0;
    case eCollisionPrimitiveMovingSphere:
        return root->intersectMovingSphere(this, primitive.sphere.centre, primitive.sphere.radius, delta) != 0;
    case eCollisionPrimitiveParticle:
        return root->intersectParticle(this) != 0;
    // Any other primitive is tested by its reject box alone.
    default:
        return root->intersectAABB(this, rejectBox) != 0;
    }
}
