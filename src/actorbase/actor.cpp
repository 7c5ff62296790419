// The game-layer actor's own operations: spawning and carrying, which the
// character classes override, and the two-pass display-list adds of a
// skinned model instance that every skinned actor draws its body with.
#include "animation/dfm_instance.h"
#include "actorbase/actor_base.h"
#include "render/scene/display_list.h"

int CActor::getDeadState()
{
    return 1;
}

bool CActor::canSpawn()
{
    return false;
}

// Does nothing, in step with canSpawn answering false: a class that overrides one needs the other
// as well.
void CActor::spawn(const CVector&, const CEulerAngles&) {}

bool CActor::canCarryMe()
{
    return false;
}

namespace {

// Sets exactly one of the two draw flags. The defaults go in first, since set afterwards they
// could overwrite the choice.
SDeformableModelRenderOptions passOptions(bool opaque)
{
    SDeformableModelRenderOptions o;
    o.setDefaults();
    o.drawOpaque = opaque;
    o.drawTransparent = !opaque;
    return o;
}

void notify(CDisplayList& list, CDisplayListNode* node, CActor::DfmNodeCallback callback, void* user)
{
    // An add may give no node and a caller may pass no callback; either way there is nothing to
    // call.
    if (node && callback)
        callback(list, node, (SDeformableModelDisplayListData*)node->userData, user);
}

// The opaque node leads, the transparent one linked to it.
CDisplayListNode* linkPasses(CDisplayListNode* opaque, CDisplayListNode* transparent)
{
    // With no opaque node the transparent one is the whole chain; with neither, the result is
    // null.
    if (!opaque)
        return transparent;
    opaque->next = transparent;
    return opaque;
}

} // namespace

CDisplayListNode* CActor::addDfmInstanceToDisplayList(CDisplayList& list, CDeformableModelInstance* model,
                                                      DfmNodeCallback callback, void* user)
{
    // The callback runs for each node made, before linkPasses sets the opaque node's next, so it
    // must not rely on that link.
    CDisplayListNode* opaque = model->addToDisplayList(list, passOptions(true));
    notify(list, opaque, callback, user);
    CDisplayListNode* transparent = model->addToDisplayList(list, passOptions(false));
    notify(list, transparent, callback, user);
    return linkPasses(opaque, transparent);
}

CDisplayListNode* CActor::addDfmInstanceToDisplayListNoTrivialReject(CDisplayList& list,
                                                                     CDeformableModelInstance* model,
                                                                     DfmNodeCallback callback, void* user)
{
    const int flags = model->getDisplayListFlags();
    // The shadow flag is added for the opaque pass alone, and only if the model has opaque parts;
    // the transparent pass takes the model's flags unchanged.
    const int opaqueFlags = flags & eDLNodeHasOpaque ? flags | eDLNodeCastsShadow : flags;
    CDisplayListNode* opaque = model->addToDisplayListNoTrivialReject(list, opaqueFlags, passOptions(true));
    notify(list, opaque, callback, user);
    CDisplayListNode* transparent = model->addToDisplayListNoTrivialReject(list, flags, passOptions(false));
    notify(list, transparent, callback, user);
    return linkPasses(opaque, transparent);
}
