// The frame's post-processing parameters. Only depth of field reaches the
// screen: at the start of each main scene the planes go to the back end,
// which draws the frame oversize and blurs it by depth when the frame ends.
// The other parameters are kept, moved over one second by their setters and
// offered to scripts and the debug variables, but no renderer reads them.
#pragma once

#include "console/types.h"

struct SDOFPlanes {
    float nearStartDepth;   // nearer than this: fully blurred
    float nearEndDepth;     // sharp from here ...
    float farStartDepth;    // ... to here
    float farEndDepth;      // fully blurred beyond

    // The script structure "SDOFPlanes"; a new one starts as the current planes.
    static void initClass();
};

class CPostProcessFx {
public:
    enum { kInterpolatedCount = 18 };

    // Each level: every parameter to its level default (depth of field's
    // switch, HDR's and the blur amount are kept).
    static void reset();
    // Moves the interpolated parameters by dt seconds.
    static void process(float dt);
    static void beginMainScene();
    static void endMainScene();
    // After every view: ends the oversize frame, which draws depth of field.
    static void render();
    static void setupSpecialTextures() {}
    static void setBlurAmount(float f) { blurAmount = f; }
    static void initDebugInfo();
    // The script class "CPostProcessFx" and its global "postProcessFx".
    static void initClass();
    static void initClass_IMPL();

    // The setters scripts call; each starts a one-second move from the
    // values the last move started at.
    static void setExposure(float v);
    static void setEmissive(float v);
    static void setSaturation(float v);
    static void setBloomIntensity(float v);
    static void setContrast(float v);     // clamped to 0..2
    static void setBrightness(float v);   // clamped to -1..1
    // False (nothing changed) for a threshold of 0 or less.
    static bool setBrightThreshold(float v);
    static void setColourLevel(int channel, int which, float v);   // channel r, g, b; which min, scale, max
    static void setDOFPlanes(const SDOFPlanes& planes);
    // Null, with the reason, when accepted; the reason otherwise.
    static const char* setDOFSettingsGen2(int startDistance, int step, int opacity);

    static SDOFPlanes dofPlanes, desiredPlanes;
    static bool enableDOF, enableHDR;
    static float exposure, lastExposure, desiredExposure;
    static float emissive, lastEmissive, desiredEmissive;
    static float saturation, lastSaturation, desiredSaturation;
    static float brightThreshold, lastBrightThreshold, desiredBrightThreshold;
    static float bloomIntensity, lastBloomIntensity, desiredBloomIntensity;
    static float bloomMultiplier, lastBloomMultiplier, desiredBloomMultiplier;
    static float bloomSize, lastBloomSize, desiredBloomSize;
    static float contrast, lastContrast, desiredContrast;
    static float brightness, lastBrightness, desiredBrightness;
    // Per channel (r, g, b): minimum, scale, maximum.
    static float colourLevel[3][3], lastColourLevel[3][3], desiredColourLevel[3][3];
    static float lerpTimer;   // seconds left of the running move
    static bool enableFilmGrain;
    static float grainSize, grainValue;
    static float blurAmount;
    static u32 gen2Settings[5];   // the second word holds a float

private:
    static void startInterpolation() { lerpTimer = 1.0f; }
};

extern CPostProcessFx* gPostProcessFx;

enum {
    kDefaultDOFNearStartDepth = 5,
    kDefaultDOFNearEndDepth = 10,
    kDefaultDOFFarStartDepth = 100,
    kDefaultDOFFarEndDepth = 400,
};
