/*
 * Scatters copies of one model over a rectangle, drops them onto the floor and draws the survivors
 * with one batched mesh call. setup fills the piece array in the actor's frame, and process waits
 * until wasVisible reports true before it runs settle, which moves or removes copies.
 * addToDisplayList then copies the transforms into a display-list node, and displayListCallback
 * draws from that node's data without touching the piece array.
 */
#include "actors/grass.h"

#include <math.h>

#include "collision/collision_info.h"
#include "core/math/mathutil.h"
#include "core/memory/profile.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "render/resources/mini3d.h"
#include "render/resources/model.h"
#include "render/scene/display_list.h"
#include "world/portal_set.h"

int CGrass::fileVersion = CGrass::kFileVersion;
CEntityClassType CGrass::classType("CGrass", &CGrass::CreateFunc, &CGrass::fileVersion, CGrass::kFileVersion,
                                   &CActor::classType, sizeof(CGrass));

static ProfileTag gTagGrassProcess("CGrass_process");
static ProfileTag gTagGrassAddToDisplayList("CGrass_addToDisplayList");
static ProfileTag gTagGrassDisplayListCallback("CGrass_basicDisplayListCallback");

namespace {

// What the node carries, followed by count transforms in the actor's
// frame. Every copy draws the model's first part, so the block holds one
// mesh and one material; the callback lays them out for the batched call.
struct SGrassNodeData {
    CGrass* actor;
    s32 count;
    CMesh* mesh;
    CMaterial* material;
};

// One pointer per copy, since renderMesh takes parallel arrays. All grass actors share these
// arrays and each callback refills them. Their size is the limit that setup enforces on
// pieceCount, so a node's count cannot run past the end.
CMesh* gGrassMeshes[CGrass::kMaxPieceCount];
CMaterial* gGrassMaterials[CGrass::kMaxPieceCount];

} // namespace

void* CGrass::CreateFunc()
{
    CGrass* grass = new CGrass;
    grass->flags |= kActorFlag_Drawn;
    // The void pointer carries the CEntity address, so code taking it back must cast to CEntity*,
    // not to CGrass*.
    return static_cast<CEntity*>(grass);
}

CGrass::CGrass() : size(40.0f, 10.0f, 40.0f), pieceCount(50), settled(false)
{
    modelInstance.setModelName("foliage\\grass_dead_short.smf");
}

CGrass::~CGrass()
{
    pieces.freeMemory();
}

void CGrass::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CGrass, member)
    classType.add(CEntityProperty::eCVector, "size", "size", OFFSET(size), true, sizeof(CVector));
    classType.add(CEntityProperty::eInt, "Piece count", "pieceCount", OFFSET(pieceCount), true, sizeof(s32));
    classType.add(CEntityProperty::eCModelInstance, "Grass model", "modelInstance", OFFSET(modelInstance), true,
                  sizeof(CModelInstance));
#undef OFFSET
    if (DromelVirtualMachine::isInitialised())
        DromelVirtualMachine::exportClass("CGrass", "CActor", -1);
}

bool CGrass::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    if (pieceCount < 0 || pieceCount > kMaxPieceCount) {
        error.printf("CGrass::setup - %s: pieceCount %d is outside 0 to %d", getName(), pieceCount,
                     (int)kMaxPieceCount);
        return false;
    }
    if (!modelInstance.cache(error, warnings, true))
        return false;
    pieces.n(pieceCount);
    for (int i = 0; i < pieceCount; i++) {
        SGrass& piece = pieces[i];
        // The rectangle is centred on the actor: with size.x at 40, x falls between -20 and 20.
        const float x = -size.x / 2.0f + size.x * fRand(0.0f, 1.0f);
        const float z = -size.z / 2.0f + size.z * fRand(0.0f, 1.0f);
        const float heading = 6.2831855f * fRand(0.0f, 1.0f);
        piece.pos = CVector(x, 0.0f, z);
        const float c = cosf(heading), s = sinf(heading);
        // A turn about the vertical axis only, so the tuft stays upright. Heading 0 gives the
        // identity; a quarter turn (c = 0, s = 1) gives the rows (0, 0, 1), (0, 1, 0), (-1, 0, 0).
        piece.orient.m[0] = c, piece.orient.m[1] = 0.0f, piece.orient.m[2] = s;
        piece.orient.m[3] = 0.0f, piece.orient.m[4] = 1.0f, piece.orient.m[5] = 0.0f;
        piece.orient.m[6] = -s, piece.orient.m[7] = 0.0f, piece.orient.m[8] = c;
    }
    // A repeated setup scatters the copies anew, so they have to be dropped again.
    settled = false;
    setBoundingBox(CBoundingBox3D(CVector(-size.x / 2.0f, -0.1f, -size.z / 2.0f),
                                  CVector(size.x / 2.0f, size.y + 0.1f, size.z / 2.0f)));
    flags |= kActorFlag_Processes;
    return true;
}

void CGrass::settle()
{
    settled = true;
    // The index advances only past a copy that is kept. After a removal the next copy already sits
    // at i.
    for (int i = 0; i < pieces.n();) {
        // From the actor's frame to the world: rotate, then add the position. A hit is taken back
        // in the reverse order, subtract and then rotate.
        const CVector w = pos + dirMat.xformB2I(pieces[i].pos);
        CCollisionInfo query;
        query.purpose = kCollisionPurposeFloorProbe;
        query.ignoreAllActors();
        // With size.y at 10 and a copy at height 3, the ray runs from 13 down to -7.
        query.setupRay(CVector(w.x, w.y + size.y, w.z), CVector(w.x, w.y - size.y, w.z));
        const bool hit = gPortalSet && gPortalSet->collisionDetection(query);
        const SCollisionResult& result = query.getResult();
        if (hit && result.normal.y >= kMinFloorNormalY) {
            pieces[i].pos = dirMat.xformI2B(result.point - pos);
            i++;
            continue;
        }
        // Gone: the later copies close up behind it, in their order.
        for (int k = i + 1; k < pieces.n(); k++)
            pieces[k - 1] = pieces[k];
        if (pieces.n() == 1)
            pieces.freeMemory();
        else
            pieces.n(pieces.n() - 1);
    }
}

void CGrass::process(float)
{
    // This return stands before PROFILE_ENTER so that enter and exit stay paired.
    if (!wasVisible(1))
        return;
    PROFILE_ENTER(gTagGrassProcess);
    if (!settled)
        settle();
    // This also catches a patch that was set up with a pieceCount of 0.
    if (pieces.n() == 0 && gGameBase)
        gGameBase->enableActor(this, false);
    PROFILE_EXIT(gTagGrassProcess);
}

void CGrass::addToDisplayList(CDisplayList& list)
{
    PROFILE_ENTER(gTagGrassAddToDisplayList);
    // Paired with instanceRestore below; a return added in between would leave the list in this
    // actor's frame.
    instance(list);
    const int visible = list.checkBox(localBox, eDLNodeHasOpaque | eDLNodeAllUnlit);
    if (visible & eDLNodeHasOpaque) {
        lastVisibleFrame = (s32)gFrameNumber;
        const int count = pieces.n();
        // One block: the header, then count transforms directly behind it.
        const int bytes = (int)sizeof(SGrassNodeData) + count * (int)sizeof(CXForm);
        if (CDisplayListNode* node = list.addNodeNoTrivialReject(localBox, displayListCallback, visible, bytes,
                                                                 nullptr)) {
            SGrassNodeData* data = (SGrassNodeData*)node->userData;
            const CModel* model = modelInstance.getModelPtr();
            data->actor = this;
            data->count = count;
            // A model without parts, or with a material index out of range, leaves a null here,
            // and the callback then draws nothing.
            data->mesh = model->parts.n() > 0 ? model->parts[0].mesh : nullptr;
            const int m = model->parts.n() > 0 ? model->parts[0].materialIndex : -1;
            data->material = m >= 0 && m < model->materialCount ? model->materialPal[m] : nullptr;
            CXForm* transforms = (CXForm*)(data + 1);
            for (int i = 0; i < count; i++)
                transforms[i].setupLocalToParent(pieces[i].pos, pieces[i].orient);
        }
    }
    list.instanceRestore();
    PROFILE_EXIT(gTagGrassAddToDisplayList);
}

void CGrass::displayListCallback(SDisplayListCallbackInfo* info)
{
    const SGrassNodeData* data = (const SGrassNodeData*)info->node->userData;
    if (!data->mesh || !data->material || data->count <= 0)
        return;
    PROFILE_ENTER(gTagGrassDisplayListCallback);
    for (int i = 0; i < data->count; i++) {
        gGrassMeshes[i] = data->mesh;
        gGrassMaterials[i] = data->material;
    }
    info->renderMesh(gGrassMeshes, gGrassMaterials, data->count, (const CXForm*)(data + 1));
    PROFILE_EXIT(gTagGrassDisplayListCallback);
}
