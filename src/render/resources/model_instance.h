// The per-object handle on a cached model: which model (by name), which of
// its nodes are shown, which frame it stands at, the node transforms at that
// frame and the box of the shown parts. Changing the frame or a part's
// status only marks the transforms or the box dirty; the work is done at the
// next draw or box query.
#pragma once

#include "core/math/box3d.h"
#include "core/math/xform.h"

class CModel;
class CStrList;
class String;
class CDisplayList;
class CDisplayListNode;
struct SModelRenderOptions;
struct SRenderContext;

class CModelInstance {
public:
    enum { kNameSize = 64 };

    CModelInstance();
    ~CModelInstance();

    // Copies the name (at most 63 characters) and releases the model held.
    void setModelName(const char* name);
    const char* getModelName() const { return modelName; }
    // Loads the named model through the model cache and caches its palette;
    // every node shown. False with the reason ("No model name specified",
    // the cache's, "materialPal[%d] == NULL, materialCount = %d").
    bool cache(String& error, CStrList& warnings, bool);
    // Releases the model; the status and transform arrays stay.
    void releaseAssets();

    // The operations below need the model: without it they are fatal
    // "Tried to do something with model %s, but modelPtr not set.
    // (CModelInstance::cache not called.)".
    CModel* getModelPtr() const;
    bool isCached() const { return model != nullptr; }
    // An invalid node is fatal "Invalid part index %d.\nModel %s only has
    // %d parts.".
    bool getPartStatus(int node) const;
    // A negative node does nothing.
    void setPartStatus(int node, bool shown);
    // The first drawn part (not a collision part or tag) of the name, or -1.
    int findPartByName(const char* name) const;
    // Shows or hides every node whose name matches the pattern (* and ?,
    // ignoring case); how many matched.
    int enablePartsByNamePattern(const char* pattern, bool enable);
    bool getTagToBodyMatrix(const char* tag, CXForm* out) const;
    // The frame, clamped to the model's frames; only for animated models.
    void setToFrame(float frame);
    void setToPercent(float fraction);
    float getCurrentPercent() const;
    float getCurrentFrame() const { return currentFrame; }
    float getEndFrame() const;
    const CBoundingBox3D& getBoundingBox() const;

    // Draws with a default context and options.
    void render() const;
    void render(const SRenderContext& context, const SModelRenderOptions& options) const;
    // The display-list flags of the model's materials: 1 when one is opaque,
    // 2 when one is blended, 64 when every one is unlit.
    int getDisplayListFlags() const;
    // A node of the flags that draws the instance with a copy of the
    // options under the list's current transform, without the culling
    // test; null when the list is full.
    CDisplayListNode* addToDisplayListNoTrivialReject(CDisplayList& list, int flags,
                                                      const SModelRenderOptions& options) const;
    // The same with the instance's own flags, after the list's culling test;
    // null when the box is culled or the list is full.
    CDisplayListNode* addToDisplayList(CDisplayList& list, const SModelRenderOptions& options) const;
    void prepareRender(bool) {}
    void setMipDemand(int) {}
    int getMemoryUsage() const;

private:
    CModelInstance(const CModelInstance&) = delete;
    CModelInstance& operator=(const CModelInstance&) = delete;
    void requireModel() const;
    void checkNode(int node) const;
    void updateTransforms() const;
    void freeArrays();

    bool* partStatus;
    mutable bool boxDirty;
    mutable CBoundingBox3D box;
    mutable bool transformsDirty;
    float currentFrame;
    CXForm* transforms;     // one per node, for models of more than one frame
    char modelName[kNameSize];
    CModel* model;
};

class CInStream;
class COutStream;

// The model instance as a property value: its model's name. 1 on success, 0
// with a message in err, as the core's text forms (core/text/reader_writer.h).
int readText_CModelInstance(CInStream& in, CModelInstance* value, String& err);
int writeText_CModelInstance(COutStream& out, const CModelInstance* value, String& err);
