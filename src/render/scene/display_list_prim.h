// Debug and overlay shapes drawn through the frame's display list: the
// caller fills a plain record whose first word is its kind and adds it with
// CDisplayList::addPrim, which copies it into the list's arena with the
// callback of its kind. Kinds 0 to 7 become 2D nodes drawn in the 2D pass
// by layer; kinds 8 to 21 become nodes with a box (and, where the shape has
// its own place and axes, an instance transform) drawn in the transparent
// pass. The callbacks draw through the immediate renderer, the fonts and
// the editor's drawing tools. Each kind's setDefaults also sets its kind,
// so a record filled from its defaults is always drawn as what it is.
#pragma once

#include "console/types.h"
#include "core/math/box3d.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"

class ITextFont;
struct SDisplayListCallbackInfo;
struct SDisplayListCallbackInfo2D;
struct textureStruct;

enum EDisplayListPrimKind : u32 {
    eDLPrimX2D = 0,
    eDLPrimX3DPos = 1,
    eDLPrimText2D = 2,
    eDLPrimText3DPos = 3,
    eDLPrimBoxOutline2D = 4,
    eDLPrimBoxSolid2D = 5,
    eDLPrimBoxTextured2D = 6,
    eDLPrimGauge2D = 7,
    eDLPrimAxis = 8,
    eDLPrimColoredAxis = 9,
    eDLPrimSphere = 10,
    eDLPrimEllipsoid = 11,
    eDLPrimBoxSolid3D = 12,
    eDLPrimCross3D = 13,
    eDLPrimLine3D = 14,
    eDLPrimCircle3D = 15,
    eDLPrimEllipse3D = 16,
    eDLPrimBoxCorners = 17,
    eDLPrimCylinder = 18,
    eDLPrimEllipticCylinder = 19,
    eDLPrimCone = 20,
    eDLPrimSimpleMesh = 21,
    eDLPrimKindCount = 22,
};

struct CDisplayListPrim {
    u32 kind;
};
struct CDisplayListPrim2D : CDisplayListPrim {};
struct CDisplayListPrim3D : CDisplayListPrim {};

enum { kDisplayListPrimMaxText = 1023, kDisplayListPrim2DLayer = 10000 };

// ---- 2D kinds ----------------------------------------------------------------------------------

struct CDisplayListPrim_X2D : CDisplayListPrim2D {
    int x, y, size;
    u32 colour;
};
struct CDisplayListPrim_X3DPos : CDisplayListPrim2D {
    CVector position;
    int size;
    u32 colour;
};
struct CDisplayListPrim_Text2D : CDisplayListPrim2D {
    ITextFont* font;
    u32 colour, shadowColour;
    int x, y;
    char text[kDisplayListPrimMaxText + 1];   // only up to its end is copied

    void setDefaults();
    // Cut to kDisplayListPrimMaxText characters.
    void setText(const char* t);
};
struct CDisplayListPrim_Text3DPos : CDisplayListPrim2D {
    ITextFont* font;
    u32 colour, shadowColour;
    float xOffset, yOffset;
    bool background;     // a black box 5 pixels larger than the text
    CVector position;
    char text[kDisplayListPrimMaxText + 1];

    void setDefaults();
    void setText(const char* t);
};
struct CDisplayListPrim_BoxOutline2D : CDisplayListPrim2D {
    int x1, y1, x2, y2;
    u32 colour;
    void setDefaults();
};
struct CDisplayListPrim_BoxSolid2D : CDisplayListPrim2D {
    float x1, y1, x2, y2;
    u32 colour;
};
struct CDisplayListPrim_BoxTextured2D : CDisplayListPrim2D {
    float x1, y1, x2, y2;
    textureStruct* texture;
    u32 colour;
    float u[4], v[4];    // one pair per corner
    float z, rhw;
    int clampMode;
};
struct CDisplayListPrim_Gauge2D : CDisplayListPrim2D {
    int x1, y1, x2, y2;
    float value;
    u32 outlineColour, backgroundColour, barColour;
    bool vertical;       // the bar grows from the top edge
    float minimum, maximum;
    void setDefaults();
};

// ---- 3D kinds ----------------------------------------------------------------------------------

struct CDisplayListPrim_Axis : CDisplayListPrim3D {
    float length;
    CVector position;
    CMatrix axes;
    u32 colour, polyFlag;
};
struct CDisplayListPrim_ColoredAxis : CDisplayListPrim3D {
    float length;
    CVector position;
    CMatrix axes;
    u32 polyFlag;
};
struct CDisplayListPrim_Sphere : CDisplayListPrim3D {
    float radius;
    u32 colour;
    CVector centre;
    int detail;          // below 2: chosen from the size on screen
    bool unlit;
    u32 polyFlag;
    void setDefaults();
};
struct CDisplayListPrim_Ellipsoid : CDisplayListPrim3D {
    float radiusX, radiusY, radiusZ;
    u32 colour;
    CVector position;
    CMatrix axes;
    int detail;
    bool unlit;
    u32 polyFlag;
};
struct CDisplayListPrim_BoxSolid3D : CDisplayListPrim3D {
    CBoundingBox3D box;
    u32 colour;
    CVector position;
    CMatrix axes;
    bool unlit;
    u32 polyFlag;
    void setDefaults();
};
struct CDisplayListPrim_Cross3D : CDisplayListPrim3D {
    CVector position;
    float size;
    u32 colour, polyFlag;
};
struct CDisplayListPrim_Line3D : CDisplayListPrim3D {
    CVector start, end;
    u32 colour, polyFlag;
    void setDefaults();
};
struct CDisplayListPrim_Circle3D : CDisplayListPrim3D {
    CVector axis;
    float radius;
    CVector centre;
    u32 colour, polyFlag;
    float step;
};
struct CDisplayListPrim_Ellipse3D : CDisplayListPrim3D {
    CVector axisA, axisB, centre;
    u32 colour, polyFlag;
    float step;
};
struct CDisplayListPrim_BoxCorners : CDisplayListPrim3D {
    CBoundingBox3D box;
    CVector position;
    CMatrix axes;
    u32 colour, polyFlag;
};
struct CDisplayListPrim_Cylinder : CDisplayListPrim3D {
    CVector start, end;
    float radius;
    u32 colour, polyFlag;
    bool unlit;
    int segments;        // below 3: 12
    bool capStart, capEnd;
    void setDefaults();
};
struct CDisplayListPrim_EllipticCylinder : CDisplayListPrim3D {
    CVector start, end;
    CVector radiusX, radiusY;
    u32 colour, polyFlag;
    bool unlit;
    int segments;
    bool capStart, capEnd;
};
struct CDisplayListPrim_Cone : CDisplayListPrim3D {
    CVector start, end;
    float startRadius;
    u32 colour, polyFlag;
    bool unlit;
    float endRadius;
    int segments;
    bool capStart, capEnd;
};
struct CDisplayListPrim_SimpleMesh : CDisplayListPrim3D {
    enum { kMaxVertices = 100, kMaxFaceWords = 400 };
    int vertexCount;
    CVector vertices[kMaxVertices];
    int faceCount;
    int faces[kMaxFaceWords];   // per face: its vertex count, then its vertex indices
    u32 colour, polyFlag;
    bool defaultsSet;
    bool outline;
    u32 outlineColour;
    void setDefaults();
};

// Draws a 2D record (kinds 0 to 7) at once, as its node would be drawn in
// the 2D pass; another kind draws nothing.
void drawPrim2D(const CDisplayListPrim2D& prim);

// The bar length of a gauge across `inner` pixels, 0 for no bar.
int getGaugeBarLength(float value, float minimum, float maximum, int inner);
