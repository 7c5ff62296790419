/*
 * Ties one object to a shared model through a counted reference, with a shown flag for each node
 * and, for models of several frames, a transform for each node. The name is set first, then cache
 * takes the reference and allocates the arrays; before that, operations that need the model stop
 * in requireModel. Frame and status changes only set dirty flags, which later draws and box
 * queries act on. Display-list nodes point back to the instance and end in the same render as a
 * direct draw.
 */
#include "render/resources/model_instance.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "core/memory/gtfo.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "core/text/woxstring.h"
#include "render/resources/material.h"
#include "render/resources/model_cache.h"
#include "render/scene/display_list.h"
#include "render/scene/render_context.h"

CModelInstance::CModelInstance()
    : partStatus(nullptr), boxDirty(true), transformsDirty(true), currentFrame(0.0f), transforms(nullptr),
      model(nullptr)
{
    modelName[0] = 0;
    box.empty();
}

CModelInstance::~CModelInstance()
{
    freeArrays();
    releaseAssets();
}

void CModelInstance::freeArrays()
{
    delete[] partStatus;
    delete[] transforms;
    partStatus = nullptr;
    transforms = nullptr;
}

void CModelInstance::setModelName(const char* name)
{
    copyCut(modelName, sizeof modelName, name ? name : "");
    // The model held belongs to the old name, so cache must be called again before the next draw,
    // even if the name is the same.
    releaseAssets();
}

void CModelInstance::releaseAssets()
{
    CModelCache::removeReference(model);
    model = nullptr;
}

bool CModelInstance::cache(String& error, CStrList& warnings, bool)
{
    if (!modelName[0]) {
        error = "No model name specified";
        return false;
    }
    CModel* loaded = CModelCache::load(modelName, error, warnings);
    if (!loaded)
        return false;
    // The new model is referenced before the old one is dropped, so caching the same model again
    // never lets its count reach 0. Held once at the start, it stands at 2 after load, 3 here, 2
    // after the next line and 1 after the last release.
    CModelCache::addReference(loaded);
    CModelCache::removeReference(model);
    model = loaded;
    freeArrays();
    const int nodes = model->getNodeCount();
    partStatus = new (std::nothrow) bool[nodes ? nodes : 1];
    if (partStatus && model->frameCount > 1)
        transforms = new (std::nothrow) CXForm[nodes ? nodes : 1];
    if (partStatus && (model->frameCount <= 1 || transforms)) {
        for (int i = 0; i < nodes; i++)
            partStatus[i] = true;
        boxDirty = transformsDirty = true;
    }
    // The cache's load took a reference of its own; the instance holds one.
    CModelCache::removeReference(model);
    for (int i = 0; i < model->materialCount; i++) {
        if (!model->materialPal[i]) {
            error.printf("materialPal[%d] == NULL, materialCount = %d", i, model->materialCount);
            return false;
        }
        if (!model->materialPal[i]->cache(error, warnings))
            return false;
    }
    return true;
}

void CModelInstance::requireModel() const
{
    if (!model)
        GTFO("Tried to do something with model %s, but modelPtr not set.  (CModelInstance::cache not called.)",
             modelName);
}

CModel* CModelInstance::getModelPtr() const
{
    requireModel();
    return model;
}

void CModelInstance::checkNode(int node) const
{
    if (node < 0 || node >= model->getNodeCount())
        GTFO("Invalid part index %d.\nModel %s only has %d parts.", node, modelName, model->parts.n());
}

bool CModelInstance::getPartStatus(int node) const
{
    requireModel();
    checkNode(node);
    return partStatus[node];
}

void CModelInstance::setPartStatus(int node, bool shown)
{
    requireModel();
    if (!partStatus)
        GTFO("Part status list for model %s not yet allocated.", modelName);
    // Tested before checkNode, so the -1 of a failed findPartByName can be passed straight in.
    if (node < 0)
        return;
    checkNode(node);
    partStatus[node] = shown;
    // Hiding a part moves nothing, so only the box needs working out again.
    boxDirty = true;
}

int CModelInstance::findPartByName(const char* name) const
{
    requireModel();
    for (int i = 0; i < model->parts.n(); i++)
        if (!__zevi_stricmp(model->getNodeName(i), name))
            return i;
    return -1;
}

int CModelInstance::enablePartsByNamePattern(const char* pattern, bool enable)
{
    requireModel();
    int matched = 0;
    // Collision parts and tags are tried too, unlike in findPartByName, and a node counts as
    // matched even if its status does not change.
    for (int i = 0; i < model->getNodeCount(); i++)
        if (simplePatternMatch(pattern, model->getNodeName(i), false)) {
            setPartStatus(i, enable);
            matched++;
        }
    return matched;
}

void CModelInstance::updateTransforms() const
{
    // A still model has no array and leaves here with its flag still set.
    if (!transforms || !transformsDirty)
        return;
    for (int i = 0; i < model->getNodeCount(); i++)
        transforms[i] = model->getPartToWorldMatrix(i, currentFrame);
    transformsDirty = false;
}

bool CModelInstance::getTagToBodyMatrix(const char* tag, CXForm* out) const
{
    requireModel();
    // Nodes are numbered parts first, then collision parts, then tags: with 3 parts and 2
    // collision parts, tag 0 is node 5.
    const int first = model->parts.n() + model->collisionPartCount;
    for (int i = 0; i < model->tagCount; i++) {
        if (__zevi_stricmp(model->getNodeName(first + i), tag))
            continue;
        // A still model is read at frame 0. A clean array is used as it is; a dirty one stays
        // dirty, and just this tag's matrix is worked out.
        if (!transforms)
            *out = model->getPartToWorldMatrix(first + i, 0);
        else if (!transformsDirty)
            *out = transforms[first + i];
        else
            *out = model->getPartToWorldMatrix(first + i, currentFrame);
        return true;
    }
    return false;
}

void CModelInstance::setToFrame(float frame)
{
    requireModel();
    if (!transforms)
        return;
    const float last = (float)(model->frameCount - 1);
    // With 10 frames the last is 9: 12.5 becomes 9, -1 becomes 0, and 4.5 stays between two
    // frames.
    currentFrame = frame < 0.0f ? 0.0f : frame > last ? last : frame;
    boxDirty = transformsDirty = true;
}

void CModelInstance::setToPercent(float fraction)
{
    requireModel();
    // The fraction spans the first frame to the last, so 0.5 of 11 frames is frame 5. Values
    // outside 0 to 1 are clamped by setToFrame.
    if (model->frameCount > 1 && transforms)
        setToFrame(fraction * (float)(model->frameCount - 1));
}

float CModelInstance::getCurrentPercent() const
{
    requireModel();
    return model->frameCount > 1 ? currentFrame / (float)(model->frameCount - 1) : 0.0f;
}

float CModelInstance::getEndFrame() const
{
    requireModel();
    return (float)(model->frameCount - 1);
}

const CBoundingBox3D& CModelInstance::getBoundingBox() const
{
    requireModel();
    if (boxDirty) {
        // The box is built from the transforms, so they must be brought to the current frame
        // first.
        updateTransforms();
        model->calcBoundingBox(&box, transforms, partStatus);
        boxDirty = false;
    }
    return box;
}

void CModelInstance::render() const
{
    SRenderContext context;
    context.reset();
    SModelRenderOptions options;
    options.setDefaults();
    render(context, options);
}

void CModelInstance::render(const SRenderContext& context, const SModelRenderOptions& options) const
{
    requireModel();
    updateTransforms();
    model->render(partStatus, transforms, context, options);
}

int CModelInstance::getDisplayListFlags() const
{
    requireModel();
    return CDisplayList::getFlagsForMaterials(model->materialCount, model->materialPal);
}

namespace {

// What a node of an instance keeps in the list's arena.
struct SInstanceNodeData {
    // A bare pointer, so the instance must outlive the node. Frame and part changes made after
    // adding still show when the callback draws, but the box was taken at adding.
    const CModelInstance* instance;
    SModelRenderOptions options;
};

void drawInstanceNode(SDisplayListCallbackInfo* info)
{
    const SInstanceNodeData* data = (const SInstanceNodeData*)info->node->userData;
    data->instance->render(*info, data->options);
}

} // namespace

CDisplayListNode* CModelInstance::addToDisplayListNoTrivialReject(CDisplayList& list, int flags,
                                                                  const SModelRenderOptions& options) const
{
    requireModel();
    const SInstanceNodeData data = { this, options };
    return list.addNodeNoTrivialReject(getBoundingBox(), drawInstanceNode, flags, (int)sizeof data, &data);
}

CDisplayListNode* CModelInstance::addToDisplayList(CDisplayList& list, const SModelRenderOptions& options) const
{
    requireModel();
    const SInstanceNodeData data = { this, options };
    return list.addNode(getBoundingBox(), drawInstanceNode, getDisplayListFlags(), (int)sizeof data, &data);
}

int CModelInstance::getMemoryUsage() const
{
    requireModel();
    const int nodes = model->getNodeCount();
    // An animated model of 5 nodes gives 112 + 5 + 320 = 437, a still one 117; the shared model is
    // not counted.
    return 112 + nodes + (model->frameCount >= 2 ? 64 * nodes : 0);
}

int readText_CModelInstance(CInStream& in, CModelInstance* value, String& err)
{
    char text[kRWLineBufferSize];
    if (!CRWBase::readText_cstring(in, text, kRWLineBufferSize - 1, err))
        return 0;
    // This releases the model held, so cache must follow; a failed read leaves the value
    // untouched.
    value->setModelName(text);
    return 1;
}

int writeText_CModelInstance(COutStream& out, const CModelInstance* value, String& err)
{
    return CRWBase::writeText_cstring(out, value ? value->getModelName() : nullptr, err);
}
