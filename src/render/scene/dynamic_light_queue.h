// The dynamic-light queue: lights that exist only for a moment (a light
// bulb, a volumetric light, an emitter's glow, a spinner's spot, the game's
// own light). Their owners queue a copy every frame while they process; the
// renderer then treats the queued lights like the level's lights for that
// frame. The game empties the queue at the start of every frame's pre-physics
// step, and the level when it frees its rooms or sets up its scene, so a
// light shines only in the frames it is queued in.
//
// The same source holds the texture decal manager's one operation.
#pragma once

#include "render/scene/light_info.h"

class CDynamicLightQueue {
public:
    enum { kMaxLights = 256 };

    CDynamicLightQueue() : count(0) {}
    ~CDynamicLightQueue();

    int count;                          // readers walk lights[0] to lights[count - 1]
    CDynamicLightInfo lights[kMaxLights];
};

extern CDynamicLightQueue* gDynamicLightQueue;

// Queues a copy; a light of range below 0.01 is dropped, and so is one that
// finds the queue full, with a warning at most once a second.
void addDynamicLightNextFrame(const CDynamicLightInfo& light);
// An omni light of the radius. lightWhat 1 lights only the level geometry, 2
// only actors, other values both; blendFlag non-zero gives blend mode 1.
void addGlowNextFrame(const CVector* position, float radius, unsigned int colour, int lightWhat, int castShadows,
                      int blendFlag);
// A spot light; its matrices are left for whoever uses it to compute.
void addSpotNextFrame(const CVector* position, const CEulerAngles* angles, float focalLength, float range,
                      unsigned int colour, textureStruct* gobo, int blendFlag, bool);
// A white spot of range 255.
void addSpotNextFrame(const CVector* position, const CEulerAngles* angles, float focalLength, textureStruct* gobo,
                      int blendFlag);

// Texture decals, kept in one list per kind (1 to 256).
class CTextureDecalManager {
public:
    enum { kMaxDecals = 64, kKinds = 256 };

    struct SDecal {
        void* owner;
        SDecal* next;
    };

    CTextureDecalManager();
    // Unlinks every decal of the kind (taken as 16 bits; 0 does nothing):
    // each record of its list loses its owner and its link.
    void kill(int kind);

    SDecal decals[kMaxDecals];
    int decalCount;
    SDecal* lists[kKinds];   // the first record of each kind's list
    int listedCount;
};

extern CTextureDecalManager* gTextureDecalManager;
