/*
 * Queues a cached model instance in the display list under its placement. When the list draws the
 * node, the callback takes the instance back from userData and renders it with default options.
 */
#include "render/scene/model_node.h"

#include "render/resources/model.h"
#include "render/resources/model_instance.h"
#include "render/scene/display_list.h"

static void drawModelInstance(SDisplayListCallbackInfo* info)
{
    const CModelInstance* instance = (const CModelInstance*)info->node->userData;
    SModelRenderOptions options;
    options.setDefaults();
    instance->render(*info, options);
}

CDisplayListNode* addModelInstanceNode(CDisplayList& dl, const CModelInstance* instance, const CXForm& placement,
                                       int extraFlags)
{
    if (!instance || !instance->isCached())
        return nullptr;
    const CModel* model = instance->getModelPtr();
    const int flags = CDisplayList::getFlagsForMaterials(model->materialCount, model->materialPal) | extraFlags;
    dl.instance(placement);
    CDisplayListNode* n = dl.addNode(instance->getBoundingBox(), drawModelInstance, flags, 0, instance);
    // Runs even when addNode gave null, so that the placement entered above does not carry over to
    // later nodes.
    dl.instanceDepth--;
    return n;
}
