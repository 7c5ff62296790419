// Planar mirrors: two level actors and one manager.
//
// A CMirrorGizmo is the viewpoint of a reflection: a plane through its
// position with its body Z axis as the normal (pointing to the side that is
// reflected), a far clip distance and a box that bounds what it reflects. A
// CMirror is a model that names a gizmo; its part whose name matches
// "*reflection*" stands in for the glass when the mirror is itself seen in
// another gizmo's reflection, and its other part matching "*mirror*" shows
// the gizmo's live reflection.
//
// The manager, gMirrorGizmoManager, keeps the gizmos that at least one
// enabled mirror uses. Each frame, while the view builds its display list,
// it picks the nearest gizmo the camera can see in and adds one reflection
// scene for it; the view draws that scene into a 256 x 256 render texture
// (claimed once by setupSpecialTextures and shared by every mirror) before
// the main scene, and the mirrors of that gizmo sample it. Mirrors of other
// gizmos show black.
#pragma once

#include "actorbase/actor_base.h"
#include "render/resources/model_instance.h"
#include "render/scene/render_context.h"

class CDisplayList;
class CMirrorGizmo;

class CMirrorGizmoManager {
public:
    enum {
        kMaxGizmos = 128,
        kMaxReflectionScenes = 1,
        kTextureSize = 256,
    };

    CMirrorGizmoManager();
    ~CMirrorGizmoManager() {}

    // The frame's reflection scene: every registered gizmo loses its
    // texture; the nearest one that is enabled, seen from its reflected side
    // (not within 45 degrees of looking along its normal) and inside the main
    // scene's clip volume gets a scene of the list (type eSceneMirror) and
    // the claimed texture. Answers the number of scenes added, 0 or 1; none
    // without a claimed texture or a free scene of the list.
    int addScenesToDisplayList(CDisplayList& list);
    // Claims the next entry of the special texture table (256 x 256) for
    // every reflection; a full table leaves the manager without a texture.
    void setupSpecialTextures();
    // Every registered gizmo forgets its texture and the lists are emptied;
    // the claimed texture stays.
    void reset();

    // A gizmo joins once, while fewer than 128 are held; leaving closes the
    // list up.
    void registerGizmo(CMirrorGizmo* gizmo);
    void unregisterGizmo(CMirrorGizmo* gizmo);
    bool isRegistered(const CMirrorGizmo* gizmo) const;
    int getRegisteredCount() const { return registeredCount; }
    CMirrorGizmo* getRegistered(int i) const { return registered[i]; }
    // The special texture every reflection draws into; -1 when none is claimed.
    int getClaimedTexture() const { return claimedTexture; }
    int getActiveCount() const { return activeCount; }

    // The sort order of the active list: nearer first.
    static int activeGizmoDistCmpFunc(const void* a, const void* b);

private:
    struct SActiveGizmo {
        CMirrorGizmo* gizmo;
        float distanceSquared;
    };

    // Fills the list's next scene with the reflection through the gizmo as
    // the camera sees it; false (and no scene) when the reflected view has
    // nothing of the level in it.
    bool setupReflectionScene(CDisplayList& list, CMirrorGizmo* gizmo);

    int registeredCount;
    CMirrorGizmo* registered[kMaxGizmos];
    int claimedTexture;
    int activeCount;
    SActiveGizmo active[kMaxGizmos];
};

extern CMirrorGizmoManager* gMirrorGizmoManager;

// The reflected camera's basis for a forward direction (unit length, or
// zero): Z the forward, X horizontal, Y completing it; a forward within
// 0.0001 of vertical takes X = (1, 0, 0) and Y = (0, 0, -forward.y). The
// matrix's columns are the axes.
CMatrix mirrorReflectedBasis(const CVector& forward);
// The projection of a reflection for a camera of that focal length
// (millimetres) and viewport aspect (width over height): zoomX = f / 18,
// narrowed by 4/3 over the aspect for a viewport wider than 4:3, and
// zoomY = zoomX * aspect.
void mirrorReflectionZoom(float focalLength, float aspect, float* zoomX, float* zoomY);

class CMirrorGizmo : public CActor, public ISceneMirror {
public:
    enum { kFileVersion = 1, kMaxReferences = 256 };

    CMirrorGizmo();
    // Leaves the manager.
    ~CMirrorGizmo() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CMirrorGizmo); }
    // Registers "CMirrorGizmo" under CActor with "farClip", "fogStart" and
    // "ambientOnly".
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The actor's text, then "size".
    bool writeText(CWriter& writer, String& error) override;
    // "size" (any case) is read as a vector; every other key is the actor's.
    bool readPropertyText(const char* name, CInStream& in, String& error) override;
    // Enabled with references: into the manager; otherwise out of it.
    void onEnabled(bool enable) override;
    // Neither collides nor is processed, and nothing rests on it; its box
    // spans size.x by size.y across the plane and size.z in front of it.
    bool setup(String& error, CStrList& warnings) override;
    // A gizmo is never drawn.
    void addToDisplayList(CDisplayList&) override {}

    // The frame's reflection on texture stage 33: the claimed render texture
    // when this gizmo has the scene, else black.
    void selectReflectionMap() const;
    // A mirror that shows this gizmo; the first reference registers the
    // gizmo, the last one's removal unregisters it. At most 256, each once.
    void addActorReference(CActor* actor);
    void removeActorReference(CActor* actor);
    int getReferenceCount() const { return referenceCount; }
    CActor* getReference(int i) const { return references[i]; }

    // The render texture of this frame's reflection; -1 for none.
    int getTextureIndex() const override { return textureIndex; }
    void setTextureIndex(int index) { textureIndex = index; }
    // The plane of the last reflection: normal · p + offset = 0.
    const CVector& getPlaneNormal() const override { return planeNormal; }
    float getPlaneOffset() const override { return planeOffset; }
    void setPlane(const CVector& normal, float offset)
    {
        planeNormal = normal;
        planeOffset = offset;
    }

    float farClip;       // feet
    float fogStart;      // kept in level text only
    bool ambientOnly;    // kept in level text only
    CVector size;        // feet

private:
    CVector planeNormal;
    float planeOffset;
    int textureIndex;
    int referenceCount;
    CActor* references[kMaxReferences];
};

class CMirror : public CActor {
public:
    enum { kFileVersion = 1 };

    CMirror();
    // Drops its reference on the gizmo.
    ~CMirror() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CMirror); }
    // Registers "CMirror" under CActor with "modelInstance" and "hMirrorGizmo".
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // The gizmo, when the handle names a live one, is told of this mirror
    // while it is enabled.
    void onEnabled(bool enable) override;
    // Caches the model and finds its mirror and reflection parts; false with
    // "No part named intact_mirror found in %s\n" or "No reflection part in
    // %s" when one is missing. Drawn and collided with, never processed.
    bool setup(String& error, CStrList& warnings) override;
    // One node that draws the parts as they are enabled now.
    void addToDisplayList(CDisplayList& list) override;
    // Draws the model for the pass: nothing in its own gizmo's reflection
    // (or without a gizmo); the reflection part only inside another gizmo's
    // reflection, the mirror part (with the reflection) only outside one.
    void basicDisplayListCallback(SDisplayListCallbackInfo* info, void* userData) override;
    bool collideWithMe(CCollisionInfo& query) override { return collideWithMyBoundingBox(query); }
    CModelInstance* getModelInstancePtr() override { return &modelInstance; }

    // The gizmo the handle names; null when it names none or something else.
    CMirrorGizmo* getGizmo() const;
    int getMirrorPart() const { return mirrorPart; }
    int getReflectionPart() const { return reflectionPart; }

    CModelInstance modelInstance;
    HActor hMirrorGizmo;

private:
    int mirrorPart;
    int reflectionPart;
};
