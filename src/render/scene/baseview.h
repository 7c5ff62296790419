// Views: a camera of the scene (position, orientation, focal length and the
// screen window it draws into) that builds the frame's display list from the
// level and its actors and draws it. The game's camera derives from it.
//
// This is the views' least form: the display list holds the actors' nodes
// and the debug primitives; the level's render passes, lights, shadows,
// sky, water and post-processing grow on it.
#pragma once

#include "core/math/vector.h"

class CActor;
class CDisplayList;
class CStrList;

class CBaseView {
public:
    enum { kMaxViewRooms = 64 };

    CBaseView();
    virtual ~CBaseView();

    // Position and orientation zero, focal length 28, the override and
    // streaming-cinematic flags cleared, the window empty.
    virtual void reset();
    virtual void reset(CActor* target) { reset(); }
    virtual void setupSpecialTextures() {}
    // Position and visibility position = pos, orientation = orient.
    virtual void applyStreamingCinemat(const CVector& pos, const CEulerAngles& orient);
    // The screen rectangle in pixels.
    virtual void setWindow(float x1, float y1, float x2, float y2);
    // Empties the list and fills it: the view's rooms, then addToDisplayList.
    virtual void createDisplayList(CDisplayList& list);
    // The drawn, enabled actors of the level's render list.
    virtual void addToDisplayList(CDisplayList& list);
    // The developer's debug drawing: the actors' names while the game base's
    // show-actor-names switch is on.
    virtual void addDebugToDisplayList(CDisplayList& list);
    // The window, the camera from the view, and the list's scenes.
    virtual void renderDisplayList(CDisplayList& list);
    virtual void renderDisplayList2D(CDisplayList& list) {}
    virtual void renderShadowMapDebug2d(CDisplayList& list) {}

    // The views cache nothing of their own yet.
    static bool cache(CStrList& errors, CStrList& warnings) { return true; }

    CVector position;
    CEulerAngles orientation;
    float focalLength;
    CVector visibilityPosition;   // where portal visibility starts
    int focalLengthOverride;      // the zoom method passed to the renderer
    bool streamingCinemat;        // a streaming cinematic drives the view
    float window[4];              // x1, y1, x2, y2
    int roomCount;                // the rooms the view sees
    int rooms[kMaxViewRooms];
};

// Set to draw the shadow maps for debugging.
extern bool gDebugShadowMapsEnable;
