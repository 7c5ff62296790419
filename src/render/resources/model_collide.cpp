// The queries against a model's collision mesh: its tree's walk
// (collision/portbvt_query.cpp). Beside the model, so that every layer from
// the actors' base up may test a model's meshes.
#include "collision/collision_info.h"
#include "collision/portbvt.h"
#include "core/memory/profile.h"
#include "render/resources/model.h"

static ProfileTag gTagIntersectBVTMesh("CCollisionInfo_intersectBVTMesh");
static ProfileTag gTagIntersectBVTMeshBVT("CCollisionInfo_intersectBVTMeshBVT");
static ProfileTag gTagIntersectSimpleModel("CCollisionInfo_intersectSimpleModel");

bool intersectCollisionMesh(CCollisionInfo& query, const CCollisionMesh* mesh)
{
    if (!mesh || !mesh->tree)
        return false;
    const ProfileScope model(gTagIntersectSimpleModel);
    return query.intersectBVT(mesh->tree->getTree());
}
