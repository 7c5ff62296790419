// Which rooms of the loaded level a camera can see.
//
// CVisibilityCamera is a self-contained copy of a camera (projection, eye,
// orientation, 2D window) with the matrices that go between world and
// screen; it is filled from the renderer or set by hand for a light's, a
// mirror's or a render target's camera, and can be pushed back into the
// renderer. CPortalVisibility adds the result of one visibility pass: the
// visible rooms, the screen rectangle through which each room and doorway is
// seen, four side clip planes per visible room, the potentially visible room
// list and the visible volume.
//
// Screen coordinates are the renderer's 2D window units, x to the right and
// y downwards; a rectangle is (x0, y0, x1, y1). Points are row vectors times
// the 4x4 matrices (p · M).
//
// The display list's scenes are visibilities, so the class is the
// renderer's; the passes that walk the rooms of the loaded level to fill it
// (the visibility position, the compute operations, copyToPortalGlobals) are
// the level world's (world/portal_visibility.h).
#pragma once

#include "console/types.h"
#include "core/math/clip_volume.h"
#include "core/math/dirmat.h"
#include "core/math/vector.h"

class CConvexPolyhedron;

class CVisibilityCamera {
public:
    // Out-codes of worldToScreen.
    enum {
        kCodeRight = 1,
        kCodeLeft = 2,
        kCodeTop = 4,
        kCodeBottom = 8,
        kCodeNear = 16,    // in front of the near plane, or behind the eye
        kCodeFar = 32,
    };

    // mode 1 orthographic, any other perspective.
    void setProjection(int mode, float zoomX, float zoomY, float nearDist, float farDist);
    // orientation's columns are the camera's right, up and forward axes.
    // Call setProjection first.
    void setView(const CVector& position, const CMatrix& orientation);
    void setWindow(float x, float y, float width, float height);
    void setCameraFromMini3D();
    void setCameraToMini3D() const;

    // The out-code of a world point; when the point is not behind the eye
    // (the code is not negative) its screen position goes to screen.
    int worldToScreen(float* screen, const float* world) const;
    // The world point on the screen position at that view depth.
    CVector screenToWorld(float sx, float sy, float depth) const;
    // The four planes (left, top, right, bottom) through the eye and the
    // edges of the screen rectangle; for a camera that is not mirrored the
    // normals point into the region (n · p >= d inside).
    void getSideClipPlanesFor2DRegion(float x0, float y0, float x1, float y1, CVector* normals,
                                      float* dists) const;
    // The view pyramid (or, in box form and for orthographic cameras, a box).
    void get3DVolumeForViewFrustum(CConvexPolyhedron* out, bool boxForm) const;

    int projectionMode;
    float zoomX, zoomY, nearDist, farDist;
    CVector position;
    CMatrix orientation;
    CVector nearPlaneNormal;
    float nearPlaneDist;
    CVector farPlaneNormal;
    float farPlaneDist;
    float windowX0, windowY0, windowX1, windowY1;
    float windowCentreX, windowCentreY, halfWidth, minusHalfHeight;
    float view[16];
    float inverseZoomedView[16];
    float proj[16];
    float viewProj[16];
    float inverseViewProj[16];
};

class CPortalVisibility : public CVisibilityCamera {
public:
    enum {
        kMaxRooms = 512,
        kMaxDoorways = 1000,
        kMaxListEntries = 512,
        kQueueSize = 256,
    };
    enum EState { eNotVisible = 0, eProjected = 1, eVisible = 2 };

    struct SRect {
        float x0, y0, x1, y1;

        // Widens the rectangle to take in the point.
        void grow(float x, float y)
        {
            if (x < x0) x0 = x;
            if (y < y0) y0 = y;
            if (x > x1) x1 = x;
            if (y > y1) y1 = y;
        }
    };
    struct SRecord {
        s32 state;
        SRect projectedRect;   // the screen bounds of the element's points
        SRect visibleRect;     // the part of the screen it is seen through
        u8 queued;
    };
    struct SRoomRecord : SRecord {
        CVector sideNormals[4];   // left, top, right, bottom of the visible rectangle
        float sideDists[4];
    };

    CPortalVisibility();

    void setClipRegion2D(float x0, float y0, float x1, float y1);
    void setDefaultClipRegion2D();
    void get3DClipVolumeFromViewFrustum(CConvexPolyhedron* out, bool boxForm) const;

    // The rectangle that takes nothing: the clip region inside out.
    SRect emptyRect() const { return SRect{clipRegion.x1, clipRegion.y1, clipRegion.x0, clipRegion.y0}; }

    int visibleRoomCount;
    int visibleRoomList[kMaxListEntries];
    int pvsRoomCount;
    u32 pvsRoomList[kMaxListEntries];
    SRecord doorways[kMaxDoorways];
    SRoomRecord rooms[kMaxRooms];
    CClipVolume visibleVolume;
    SRect clipRegion;
    CVector visPos;
    int visRoom;                // -1 when the position is in no room
    CClipVolume frustumVolume;  // set by the caller before a compute

    // The steps of a pass.
    void appendVisibleRoom(int room);
    // Visible through the whole clip region.
    void seeWholeRoom(int room);
    bool boxOutsideFrustum(const CBoundingBox3D& box) const { return frustumVolume.classifyBox(box) < 0; }
};
