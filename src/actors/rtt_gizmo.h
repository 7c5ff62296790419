// Render-to-texture gizmos: cameras placed in the level whose view is drawn
// into a texture, so that something in the scene (a screen, a window onto
// another place) can show what the gizmo sees. An actor that shows a
// gizmo's texture registers itself with addActorReference.
//
// The one manager, gRTTGizmoManager, keeps the gizmos in use, claims one of
// the engine's special textures (256 x 256) when the game makes them, and
// each frame picks the first gizmo in use whose far clip is positive and
// all of whose referencing actors may be seen, and adds its view to the
// frame's display list as a render-to-texture scene. The view draws that
// scene into the texture before the main scene, clipped by the gizmo's
// plane (its position and z axis).
#pragma once

#include "actorbase/actor_base.h"
#include "framework/entity.h"
#include "render/scene/display_list.h"

class CDisplayList;
class CDisplayListScene;

class CRTTGizmo : public CActor, public ISceneRenderTarget {
public:
    enum { kFileVersion = 1, kMaxReferences = 64 };

    CRTTGizmo();
    // Leaves the manager's list.
    ~CRTTGizmo() override;

    const CEntityClassType* getClassType() const override { return &classType; }
    static void* CreateFunc() { return static_cast<CEntity*>(new CRTTGizmo); }
    // Registers "CRTTGizmo" under CActor with "zoom" and "farClip", and the
    // script class without functions.
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType classType;
    static int fileVersion;

    // Enabled with a referencing actor: into the manager's list; otherwise
    // out of it.
    void onEnabled(bool enable) override;
    // Drawn (so that it is culled like a drawn actor), neither collided with
    // nor processed; nothing rests on it; a box of 1 x 1 x 2 feet before it.
    bool setup(String& error, CStrList& warnings) override;
    // Draws nothing.
    void addToDisplayList(CDisplayList& list) override {}

    // Where the gizmo's camera stands and how it is turned (columns: right,
    // up, forward).
    virtual CVector getViewPos(CDisplayList& list);
    virtual CMatrix getViewOrient(CDisplayList& list);
    // Adds an actor that shows the gizmo's texture (at most 64, each once);
    // the first one puts the gizmo into the manager's list.
    virtual void addActorReference(CActor* actor);

    int getReferenceCount() const { return referenceCount; }
    // The referencing actor, null when it was deleted since.
    CActor* getReference(int i) const;

    float zoom;            // read and kept; the scene takes the building view's zoom
    float farClip;         // feet; 0 or less: never drawn
    CVector clipNormal;    // the plane of the last drawing: normal · p + distance
    float clipDistance;
    int renderTarget;      // the special texture drawn into this frame; -1 when not drawn

private:
    HActor references[kMaxReferences];
    int referenceCount;
};

class CRTTGizmoManager {
public:
    enum {
        kMaxGizmos = 32,
        kMaxSelected = 1,
        kTextureSize = 256,
        kMaxSpecialTextures = 32,
    };

    CRTTGizmoManager();

    // Claims the next special texture (256 x 256, its word 0) when fewer
    // than 31 are claimed, else none (-1). The game makes the table afresh
    // for every screen and calls this each time.
    void setupSpecialTextures();
    // Every gizmo's render target -1, the lists and the further word
    // emptied; the claimed texture stays.
    void reset();
    // Picks this frame's gizmo and adds its scene; the number of scenes
    // added (0 or 1). None without a claimed texture or a free scene.
    int addScenesToDisplayList(CDisplayList& list);
    // The renderer's side of a render-to-texture scene: into the gizmo's
    // texture without clearing it, the scene's camera, clip plane 0 on the
    // gizmo's plane and the cull mode reversed for a mirrored camera.
    static void beginRenderScene(const CDisplayListScene& scene);

    // Into the list (once; ignored when 32 are there) and out of it.
    void addGizmo(CRTTGizmo* gizmo);
    void removeGizmo(CRTTGizmo* gizmo);

    int getGizmoCount() const { return gizmoCount; }
    CRTTGizmo* getGizmo(int i) const { return gizmos[i]; }
    int getSelectedCount() const { return selectedCount; }
    // The claimed special texture; -1 before a claim.
    int getSpecialTexture() const { return specialTexture; }

private:
    // Every referencing actor's box may be seen from the scene.
    static bool referencesVisible(const CRTTGizmo& gizmo, const CDisplayListScene& scene);

    CRTTGizmo* gizmos[kMaxGizmos];
    int gizmoCount;
    int specialTexture;
    CRTTGizmo* selected[kMaxSelected];
    int selectedCount;
    int further;
};

extern CRTTGizmoManager* gRTTGizmoManager;
