// Static opaque meshes gathered into one display-list node, drawn by a
// single mesh-drawing call instead of one node per mesh. The view empties
// the list and lets it add its node every frame, right after the level.
#pragma once

#include "core/math/xform.h"

class CDisplayList;
class CMaterial;
class CMesh;
struct SDisplayListCallbackInfo;

class CStaticOpaqueMeshList {
public:
    enum { kMaxEntries = 100, kChains = 1024 };

    struct SEntry {
        CMesh* mesh;
        CMaterial* material;
        CXForm transform;
        SEntry* next;
    };

    CStaticOpaqueMeshList() { reset(); }
    void reset();
    // Files the mesh in its material's chain, so that meshes of one
    // material are drawn together; false (nothing added) when 100 are held.
    bool add(CMesh* mesh, CMaterial* material, const CXForm& transform);
    // One node holding every entry: nothing when the list is empty or the
    // display list is full, and the instance stack is left as it was.
    void addToDisplayList(CDisplayList& dl);
    static void displayListCallback(SDisplayListCallbackInfo* info);

    int count;
    SEntry entries[kMaxEntries];
    SEntry* chains[kChains];
};

extern CStaticOpaqueMeshList* gStaticOpaqueMeshList;
