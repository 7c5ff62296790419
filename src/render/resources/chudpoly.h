// CHUDPoly: a screen-space rectangle with an alignment, a size, an optional
// rotation, a texture (a cached texture, a render texture or a material)
// with a UV rectangle, and one colour or four corner colours. Menus, the
// HUD, the load and fade screens fill one in, reset it to start again, and
// draw it with a blend mode and a clamp mode.
#pragma once

#include "console/types.h"
#include "platform/gx/vertex_formats.h"

class CMaterialGen2;
struct textureStruct;

// How a polygon blends: 0 opaque; 1 to 4 blended with the (source,
// destination) blends (0, 0), (1, 1), (1, 5) and (2, 2) of CMini3D's
// setSrcBlend and setDestBlend; any other value draws nothing.
enum EPolyBlend : int {
    ePolyBlendOpaque = 0,
    ePolyBlendAlpha = 1,
    ePolyBlendAdd = 2,
    ePolyBlendOneInvSrc = 3,
    ePolyBlendZeroZero = 4,
};

// The texture clamp mode handed to CMini3D::setTextureClamp.
typedef int EClampMode;

class CHUDPoly {
public:
    enum EAlign { eAlignLeftTop = 1, eAlignRightBottom = 2, eAlignCentre = 3 };

    CHUDPoly();
    virtual ~CHUDPoly() {}
    // The defaults: at (0, 0), no size, the whole texture, white, aligned at
    // its top left, no texture.
    void reset();
    // Draws nothing without area, when fully transparent, or wholly outside
    // the window.
    void draw(EPolyBlend blend, EClampMode clamp);
    // The four corners in CMini3D's shared vertex buffer (valid until its
    // next user); an alignment other than 1, 2 or 3 is fatal "Invalid
    // alignment in your CHUDPoly".
    virtual SD3DTLVertex* generateVertexList();
    virtual void drawQuad(const SD3DTLVertex* vertices, const u16* indices) const;

    float x, y;                  // the anchor, screen pixels
    float width, height;
    float u0, v0, u1, v1;        // left, top, right, bottom
    float rotation;              // radians
    float z;                     // depth; 1/z the reciprocal
    u32 colour;                  // 0xAARRGGBB
    bool cornerColours;          // use corner[] instead of colour
    u32 corner[4];               // top-left, top-right, bottom-right, bottom-left
    int alignX, alignY;          // 1 left/top, 2 right/bottom, 3 centre
    textureStruct* texture;
    CMaterialGen2* material;
    bool alphaTest;              // set by the constructor only
    bool rotateAboutCentre;
    int renderTexture;           // -1 none
    int renderTextureStage;
    int multiTextureBlend;
};
