// The seams of the platform layer: what it asks of the libraries above it.
// Each says which library installs it at start-up and what the platform
// answers while it is not installed (its own tests, the tools that link only
// it).
#pragma once

#include "console/types.h"
#include "core/math/vector.h"
#include "core/seam.h"
#include "platform/gx/apidll_table.h"

// ---- The immediate renderer -----------------------------------------------------------
// What the GX back end and the platform's own screens ask of the immediate
// renderer (CMini3D) above them: the state the back end reads at each draw
// (the current transform, the parts of the polygon flag word, the constant
// colour, the lights, the bone palette), the statistics it adds to, and the
// few renderer operations it calls back. The renderer installs the table at
// start-up (installRenderSeams, render/render_seams.h). No default: drawing
// before it is installed is fatal (platform/gx/renderer_state.h calls it).
enum { kRendererMaxBones = 200 };

struct SRendererCalls {
    // ---- Transform --------------------------------------------------------------------
    // The transform stack's current entry.
    const ViewStackEntry* (*currentView)();
    // Sends the current entry through the table's setTransform slot when it
    // changed since it was last sent (and the back end is started).
    void (*loadMatrix)();

    // ---- Per-frame statistics ---------------------------------------------------------
    // Five counters cleared at every flip: [0] polygons, [1] vertices, [2] draw
    // calls or render packets, [3] texture selects, [4] texels selected.
    u32* (*stats)();

    // ---- Polygon flags, colour and the lighting switch ----------------------------------
    u32 (*polyFlag)();                   // 0x40 depth test, 0x80 depth write
    void (*setPolyFlag)(u32 flags);
    int (*blendFlag)();
    void (*setBlendFlag)(int on);
    int (*fogFlag)();
    int (*useLighting)();
    u32 (*constantColor)();              // 0xAARRGGBB
    // Both setters store the colour in the renderer and send it to the back end.
    void (*setConstantColorARGB)(u32 argb);
    void (*setConstantColor)(float a, float r, float g, float b);
    void (*getConstantColor)(float* a, float* r, float* g, float* b);
    // The depth of the next 2D primitive: each call lowers it a step, not below
    // the near plane; the flip resets it.
    float (*next2DZ)();
    // The display aspect: 0 4:3, 1 16:9, 2 the 1.2:1 mode. The back end's set-up
    // writes 0.
    void (*setWideScreenFlag)(int flag);

    // ---- Lights -----------------------------------------------------------------------
    // Lights 0-7; a light is active while its direction is not zero. An index
    // outside 0-7 is fatal.
    bool (*lightActive)(int light);
    // The light's direction (the way the light travels) in the current object's
    // frame; its length is the light's intensity.
    CVector (*lightVector)(int light);
    // Three floats: the omni light's position in the current object's frame.
    const float* (*omniPosObjectSpace)();
    // 16 floats row by row (row vectors): object space to the projected light.
    const float* (*objectToLightMatrixWithProjection)();

    // ---- Skinning -----------------------------------------------------------------------
    // At most kRendererMaxBones.
    const CWiiBoneXForm* (*boneList)();
    int (*boneCount)();
    // The key under which this frame's skinned results are cached; 0 caches nothing.
    u32 (*boneCacheID)();
    // Scratch memory of 0x40000 bytes (8192 skinned vertices of 24 bytes and more).
    void* (*tempVertexBuffer)();

    // ---- Texture stages and material ------------------------------------------------------
    // The renderer forgets which texture it believes a stage holds (one stage,
    // or all), so that its next select reaches the back end.
    void (*invalidateTextureStage)(int stage);
    void (*invalidateAllTextureStages)();
    // Alpha reference 0, stage 0 repeating without a texture transform, the
    // material stages disabled, no material.
    void (*setDefaultMaterialStates)();

    // ---- Frame (the platform's screens) ----------------------------------------------------
    void (*beginScene)();
    void (*endScene)();
    void (*finishDMA)();
    // The renderer's frame flip.
    void (*toggle)();
    // Whether the flip runs the platform housekeeping (idleCheck) itself.
    bool (*idleCheckOnToggle)();
};

extern TSeam<const SRendererCalls> gRendererCalls;

// ---- The renderer's button pictures ---------------------------------------------------
// Selects the game's button pictures (render/resources/button_pictures.h) on
// the texture stage when the renderer's texture cache holds them (after a
// reset, once they are cached again) and answers true; false, with nothing
// selected, otherwise. The renderer installs it at start-up
// (installRenderSeams); the default answers false, and the platform draws
// its own sheet (platform/buttonsheet.h).
struct SButtonPictures {
    bool (*selectCached)(int stage);
};
extern TSeam<const SButtonPictures> gButtonPictures;

// ---- The sound engine -----------------------------------------------------------------
// What the platform's screens (the disc-error screens, the HOME menu) and its
// reset and power buttons ask of the sound engine above them: a pause while a
// screen shows, and the sound device stopped at once before the console
// restarts or powers off. The sound engine installs these at start-up
// (installSoundSeams, sound/sound_seams.h); the default, with no sound to
// pause or stop, answers false (not paused before) and does nothing.
struct SSoundControl {
    // Pauses or resumes the sound (all: every channel, not only the game's);
    // answers whether it was paused before.
    bool (*pause)(bool pause, bool all);
    void (*stopAtOnce)();
};

extern TSeam<const SSoundControl> gSoundControl;

// ---- The game base's films ------------------------------------------------------------
// The film a disc-error screen interrupted, told once the disc is back so
// that it takes up its timing from then instead of catching up the time the
// screen showed. The game base, which plays the films, installs it at
// start-up (installGameBaseSeams, gamebase/gamebase_seams.h); the default,
// with no film playing, does nothing.
struct SFilmDiscErrors {
    void (*discIsBack)();
};
extern TSeam<const SFilmDiscErrors> gFilmDiscErrors;
