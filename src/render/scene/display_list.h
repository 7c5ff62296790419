// The display list: everything a view draws in one frame. A fixed pool of
// render nodes (a box, a callback and a block of copied user data each), 2D
// nodes for overlays, up to three scenes (the main camera, a mirror or
// render-to-texture camera and a shadow camera), the lights visible this
// frame and the clip volumes the nodes are culled against.
//
// Objects add themselves with addNode (trivially rejected against the
// visible and master volumes first) or addNodeNoTrivialReject; the view then
// culls and sorts the nodes per scene and calls each node's callback once
// for every pass that takes it, with an SDisplayListCallbackInfo that says
// which pass is running. A callback must not add nodes.
//
// Debug and overlay shapes are primitive records (display_list_prim.h)
// added as nodes of their own.
//
// Each frame starts with reset; node and arena contents stay valid until the
// next reset. Nothing is allocated after construction.
#pragma once

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/clip_volume.h"
#include "core/math/convex_polyhedron.h"
#include "core/math/dirmat.h"
#include "core/math/xform.h"
#include "render/scene/display_list_prim.h"
#include "render/scene/light_info.h"
#include "render/scene/render_context.h"
#include "render/scene/visibility.h"

class CDisplayList;
class CDisplayListScene;
class CMaterial;
struct SDisplayListCallbackInfo;
struct SDisplayListCallbackInfo2D;

typedef void (*DisplayListCallback)(SDisplayListCallbackInfo* info);
typedef void (*DisplayListCallback2D)(SDisplayListCallbackInfo2D* info);

enum EDisplayListNodeFlags : u32 {
    eDLNodeHasOpaque = 0x1,         // drawn in the opaque pass (unless it also has transparent parts)
    eDLNodeHasTransparent = 0x2,    // drawn only in the transparent pass, back to front
    eDLNodeCastsShadow = 0x4,       // kept while inside the master volume; goes into shadow scenes
    eDLNodeNoInstance = 0x8,        // set by the list: no instance transform was current
    eDLNodeOwnTransform = 0x10,     // the callback sets its own transform
    eDLNodeSetGeometry = 0x20,      // the level's own geometry
    eDLNodeAllUnlit = 0x40,         // every material of the node is unlit
    eDLNodeCheapShadow = 0x800,     // casts a blob shadow
    eDLNodeShadowReceiver = 0x1000,
    eDLNodeSortByDepth = 0x2000,    // sorted by the clip-space depth of its centre
    eDLNodeKeepMask = 0x807,        // a node survives only with one of these left
};

class CDisplayListNode {
public:
    CVector origin;          // the instance transform's translation; zero without one
    CMatrix orientation;     // its rotation, columns the instance's axes; identity without one
    CVector centre;          // world space, of the node's box
    CVector halfExtents;     // along the instance's axes
    float radius;            // length of halfExtents
    u32 flags;               // EDisplayListNodeFlags
    float sortBias;          // added to the sort key; 0 when added
    DisplayListCallback callback;
    int lightTag;            // a simple light takes only casters of its own tag
    void* userData;          // the copy in the arena, or the caller's pointer
    void* owner;             // not set by the list
    CDisplayListNode* next;  // a node of the same object in another pass; null when added
};

struct SDisplayListNode2D {
    DisplayListCallback2D callback;
    void* userData;
    int layer;
};

// A light visible this frame, with the volume its light reaches and the
// volume of its possible shadow casters.
class CActiveLightInfo : public CBasicLightInfo {
public:
    CActiveLightInfo();
    ~CActiveLightInfo();
    CActiveLightInfo& operator=(const CBasicLightInfo& other)
    {
        CBasicLightInfo::operator=(other);
        return *this;
    }

    CClipVolume litVolume;
    CClipVolume shadowCasterVolume;
    int shadowSceneIndex;    // -1: none
};

enum EDisplayListSceneKind : int {
    eSceneNone = 0,
    eSceneMain = 1,
    eSceneShadow = 2,
    eSceneMirror = 3,
    eSceneRenderTarget = 4,
    eSceneDepth = 6,
};

// A render-to-texture gizmo a scene draws for, as the scenes know it: the
// gizmo actors derive from it (actors/rtt_gizmo.h); the level world hands
// the scene back to them (gGizmoScenes) to begin its drawing.
class ISceneRenderTarget {
protected:
    ~ISceneRenderTarget() = default;
};

// The view a display list is built and drawn for, as the lists know it: the
// level world's views derive from it (world/baseview.h). The lists only carry
// it, to the node callbacks, which take the view back from it.
class ISceneView {
protected:
    ~ISceneView() = default;
};

// One camera of the frame: its visibility (the camera, the visible rooms,
// the visible and frustum volumes) and the nodes it draws.
class CDisplayListScene : public CPortalVisibility {
public:
    enum { kMaxNodes = 2048 };

    struct SSortedNode {
        CDisplayListNode* node;
        float key;
    };

    CDisplayListScene();
    // Its own fields as constructed; the visibility is left as it is.
    void reset();
    // The slab test of the level world's cull (LevelVisibility::cullNode,
    // world/portal_visibility.h) alone: 1 when the node's sphere is beyond a
    // slab of the visible volume.
    int cullNodeFast(const CDisplayListNode& node) const;

    int kind;                        // EDisplayListSceneKind
    ISceneView* view;                // main scene only
    CBasicLightInfo* light;          // shadow scenes: non-null marks one
    ISceneMirror* mirror;
    ISceneRenderTarget* renderTarget;
    int nodeCount;
    SSortedNode sortedNodes[kMaxNodes];
    CDisplayListNode* addedNodes[kMaxNodes];
    bool cameraOutdoors;             // nodes then skip the portal test
};

// The argument of every node callback: a render context, then the node.
struct SDisplayListCallbackInfo : SRenderContext {
    CDisplayListNode* node;
    CDisplayList* displayList;
    ISceneView* view;
    CDisplayListScene* scene;
    CClipVolume* clipVolume;   // the volume the pass draws into
};

struct SDisplayListCallbackInfo2D {
    SDisplayListNode2D* node;
    CDisplayList* displayList;
    ISceneView* view;
};

// One link of a node that chains several callbacks.
struct SDisplayListChainData {
    DisplayListCallback callback;
    void* userData;

    // Runs the link's callback with the link's data as the node's.
    void chain(SDisplayListCallbackInfo* info) const;
};

class CDisplayList {
public:
    enum {
        kMaxNodes = 2048,
        kMaxNodes2D = 256,
        kMaxActiveLights = 128,
        kMaxScenes = 3,
        kMaxInstances = 4,           // the identity and three pushes
        kUserDataSize = 524288,
        kMaxRooms = 512,
    };
    // Bits of roomVisibility.
    enum { kRoomSeenMain = 1, kRoomSeenMirror = 2, kRoomSeenShadow = 4 };

    CDisplayList();
    ~CDisplayList();
    void reset();

    // Push an instance transform: translate moves the origin by v in the
    // current axes; instance applies x before the current transform. The
    // caller pops by decrementing instanceDepth; a fourth outstanding push
    // is fatal.
    void translate(const CVector& v);
    void instance(const CXForm& x);

    // The new node, or null when it was rejected or the list is full. A
    // node is kept when one of the flags 0x807 survives the trivial reject;
    // outside the visible volume it loses 0x1 and 0x2. size > 0 copies the
    // data (or, with null data, reserves the block for the caller to fill)
    // into the arena; otherwise the node keeps the caller's pointer.
    CDisplayListNode* addNode(const CBoundingBox3D& box, DisplayListCallback callback, int flags, int size,
                              const void* data);
    CDisplayListNode* addNodeNoTrivialReject(const CBoundingBox3D& box, DisplayListCallback callback, int flags,
                                             int size, const void* data);
    // The flags that survive the trivial reject of the box under the current
    // instance transform (0: rejected).
    int checkBox(const CBoundingBox3D& box, int flags) const;
    // 1 when the sphere may be visible against the master volume.
    int checkSphere(const CVector& centre, float radius, int flags) const;
    // The node flags for a set of materials: transparent and opaque parts,
    // all unlit.
    static int getFlagsForMaterials(int count, CMaterial** materials);
    SDisplayListNode2D* addNode2D(DisplayListCallback2D callback, int size, const void* data, int layer);
    // The next visible light, a copy of the light; null with a warning when
    // 128 are held.
    CActiveLightInfo* addActiveLight(const CBasicLightInfo& light);

    // A copy of the primitive record: kinds 0 to 7 as a 2D node at layer
    // 10000, the others as a node (CDisplayListNode*); null for a kind
    // outside 0 to 21 or a full list.
    void* addPrim(const CDisplayListPrim& prim);
    SDisplayListNode2D* addPrim2D(const CDisplayListPrim2D& prim, int layer);
    CDisplayListNode* addPrim3D(const CDisplayListPrim3D& prim);
    // Pushes a transform with the axes' columns as its axes at position,
    // composed into the current one; instanceRestore pops one.
    void instance(const CVector& position, const CMatrix& axes);
    void instanceRestore() { instanceDepth--; }

    ISceneView* view;
    int nodeCount;
    CDisplayListNode* nodes;
    int node2DCount;
    SDisplayListNode2D* nodes2D;
    int activeLightCount;
    CActiveLightInfo* activeLights;
    CActiveLightInfo moonLight;       // filled each frame by the level
    CActiveLightInfo spareLight;
    bool moonVisible;                 // the moon lights this frame
    CClipVolume masterClipVolume;     // the visible region grown toward the shadow-casting lights
    CClipVolume visibleVolume;
    CConvexPolyhedron visibleVolumePolyhedron;
    int rttSceneCount;
    int sceneCount;
    CDisplayListScene* scenes;        // scene 0 is the main camera
    CDisplayListScene* sceneRenderList[kMaxScenes];
    u8 roomVisibility[kMaxRooms];
    SRenderOptions renderOptions;
    CXForm instanceStack[kMaxInstances];
    int instanceDepth;                // 0: no instance transform
    int userDataUsed;
    u8* userData;

    // A block of the frame's user-data arena, a copy of data when given;
    // the arena's end is fatal.
    void* allocUserData(int size, const void* data);

private:
    CDisplayList(const CDisplayList&) = delete;
    CDisplayList& operator=(const CDisplayList&) = delete;
};

