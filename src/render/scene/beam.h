// The colour functions of the light-shaft effect: blends and sums of packed
// ARGB words (alpha in the top byte), each channel on its own.
#pragma once

#include "console/types.h"

// Each channel a + t (b - a), truncated toward zero and clamped to 0..255.
u32 lerpARGB(u32 a, u32 b, float t);
// Each channel a + b (add) or a - b, clamped to 0..255.
u32 modifyARGB(u32 a, u32 b, bool add);

class CStrList;
class String;
struct textureStruct;

// One layer of a shaft: quads every `spacing` along +z, widening from the
// start width to the end width (half sizes) and fading between the colours.
struct SBeamLayer {
    float length;
    float startWidth;
    float endWidth;
    float spacing;
    u32 startColour;
    u32 endColour;
};

struct SBeam {
    SBeamLayer layer[2];
};

// A light shaft along +z of the renderer's current object frame: camera-
// facing, additively blended quads in one or two layers, and a flare that
// grows as the shaft points at the viewer.
class CBeamEffect {
public:
    CBeamEffect();
    // The three textures shared by every beam; false at the first failure.
    static bool cache(String& error, CStrList& warnings);
    // A null beam changes nothing.
    void setBeamInfo(const SBeam* beam);
    // Each layer's start colour takes alpha (its low byte) as its alpha.
    void setAlpha(unsigned int alpha);
    float getLength() const { return beam.layer[1].length; }
    // layer -1 draws both layers, 0 or 1 that one; texture null draws the
    // shared beam texture; angle and phase are animated by the caller.
    void render(textureStruct* texture, int layer, bool spin, float angle, float phase);
    // colour 0 derives the flare's colours from layer 1's start colour.
    void renderFlare(unsigned int colour, float size);

    SBeam beam;

    static textureStruct flareTex, innerFlareTex, beamTex;
};
