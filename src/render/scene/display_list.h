// The frame's display list, as far as debug drawing reaches it: primitive
// records of the debug kinds (spheres, 3D lines, 2D and 3D texts, solid
// boxes) that the list copies in and draws through the editor tools. The
// scene's nodes, transforms and passes grow on this class.
#pragma once

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"

// Type words of the primitive records.
enum EDisplayListPrimType {
    eDisplayListPrimText2D = 2,
    eDisplayListPrimText3DPos = 3,
    eDisplayListPrimSphere = 10,
    eDisplayListPrimBoxSolid3D = 12,
    eDisplayListPrimLine3D = 14,
};

// One debug primitive: the type word, then the fields its type uses.
struct CDisplayListPrim {
    enum { kMaxText = 1023 };

    s32 type;                 // EDisplayListPrimType
    u32 colour;               // 0xAARRGGBB
    CVector point1;           // a sphere's centre, a line's first point, a 3D text's place, a box's position
    CVector point2;           // a line's second point
    float radius;
    s32 detail;               // a sphere's detail; 0 or below chooses by its size on screen
    bool unlit;
    s32 x, y;                 // a 2D text's screen position
    CBoundingBox3D box;       // a solid box, around its position
    CMatrix rotation;
    char text[kMaxText + 1];  // always terminated

    // Copies the text, cut to kMaxText characters.
    void setText(const char* text);
};

// Each type's defaults: its type word, white, zero places and sizes, an
// empty text.
struct CDisplayListPrim_Sphere : CDisplayListPrim { void setDefaults(); };
struct CDisplayListPrim_Line3D : CDisplayListPrim { void setDefaults(); };
struct CDisplayListPrim_Text2D : CDisplayListPrim { void setDefaults(); };
struct CDisplayListPrim_Text3DPos : CDisplayListPrim { void setDefaults(); };
struct CDisplayListPrim_BoxSolid3D : CDisplayListPrim { void setDefaults(); };

class CDisplayList {
public:
    enum { kMaxPrims = 512 };

    // Adds a copy of a debug primitive for this frame; past kMaxPrims the
    // frame's further primitives are dropped.
    void addPrim(const CDisplayListPrim& prim);
    int getPrimCount() const { return primCount; }
    const CDisplayListPrim& getPrim(int i) const { return prims[i]; }
    // Draws the debug primitives in the renderer's current view.
    void renderPrims() const;
    // Empties the list for the next frame.
    void reset() { primCount = 0; }

private:
    CDisplayListPrim prims[kMaxPrims];
    int primCount = 0;
};
