// The lights of one object in the loaded level, chosen for the views that
// draw the level: the moon for an outdoor room, the room's static lights and
// the queued dynamic lights.
#pragma once

#include "console/types.h"

class CBasicLightInfo;
class CDisplayList;
class CVector;
struct SDisplayListCallbackInfo;

// The lights chosen for one object: at most eight of the moon, its room's
// static lights and the queued dynamic lights, ranked by their strength at
// the object, with an ambient colour; loaded into the renderer's eight
// hardware lights.
struct SGen2SimpleLightContext {
    enum {
        kMaxLights = 8,
        kLightingOff = -1,        // count: lighting switched off
        kLeaveLighting = -2,      // count: the lighting state left as it is
    };

    s8 count;                     // 0 to 8, or one of the two above
    u8 strength[kMaxLights];      // 0 to 255, descending
    float ambient[3];             // r, g, b
    CBasicLightInfo* lights[kMaxLights];

    // Chooses for an object at point in the room (the display list's
    // options decide how). levelGeometry: the level's own parts, lit by the
    // lights that light the set; shadowNode: only lights casting actor
    // shadows. radius does not change the choice.
    void setup(const CVector& point, float radius, int room, CDisplayList& list, bool levelGeometry,
               bool shadowNode);
    // For the node of the info, in the room holding its centre; a centre in
    // no room is fatal.
    void setupForNode(SDisplayListCallbackInfo& info);
    void setupForShadowNode(SDisplayListCallbackInfo& info);
    // Puts the light in its place by strength (first: at the front); the slot
    // taken, or -1 when it ranks below eight others.
    int insert(CBasicLightInfo* light, unsigned char s, bool first);
    // Loads the chosen lights into the renderer; keyLight keeps the last
    // hardware light for a key light fixed to the view.
    void setRenderState(const CVector& point, bool keyLight);
};
