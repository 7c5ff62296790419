// A display-list node that draws chosen parts of models rather than a whole
// instance: the user data holds n part references (a part's mesh and where
// it is drawn) and the material each is drawn with, the two arrays
// following the record in the node's block. Objects built of parts of one
// or more models (breakable objects, their loose pieces) add one node for
// all of them.
#pragma once

#include "console/types.h"
#include "core/math/xform.h"

class CMaterial;
class CMesh;
struct SDisplayListCallbackInfo;

struct SModelDisplayListData {
    struct SPartRef {
        CMesh* mesh;          // a part of a model; null draws nothing
        CXForm transform;     // the part's placement under the node's transform
    };

    // The block a node of count parts needs: the record and both arrays.
    static int getSize(int count);
    // Lays the record out in such a block: the count, the arrays pointed
    // at, every part empty.
    static SModelDisplayListData* layOut(void* block, int count);
    // The node callback: each part's mesh with its material, under its
    // transform.
    static void displayListCallback(SDisplayListCallbackInfo* info);

    s32 count;
    SPartRef* parts;
    CMaterial** materials;
    u32 user[2];              // the adding object's own words, not read here
};
