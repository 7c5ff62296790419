// Levels for the scene tests, written as set files and loaded into the level
// object (gPortalSet), with the camera helpers that look at them.
//
// The corridor: four rooms, each 20 wide (x -10 to 10), 10 high (y -5 to 5)
// and 20 deep, "Near" (z -5 to 15), "Middle" (z 15 to 35) and "Far" (z 35
// to 55) in a line along +z, and "Side" (x 10 to 30, z 15 to 35) beside the
// middle one. Doorways: Near-Middle at z = 15 (x -3 to 3, y -4 to 3),
// Middle-Far at z = 35 (x -2 to 4, y -4 to 3) and Middle-Side at x = 10
// (z 20 to 25, y -4 to 3). Every room's potentially visible set is what its
// links reach. From the origin looking along +z the side room lies in the
// view but is hidden behind the middle room's wall.
#pragma once

#include "core/math/vector.h"

class CPortalVisibility;
class CSetBuilder;

enum { kRoomNear, kRoomMiddle, kRoomFar, kRoomSide };
enum { kDoorwayNearMiddle, kDoorwayMiddleFar, kDoorwayMiddleSide };

// Loads the builder's set, named "test", into the level object.
void loadTestSet(CSetBuilder& builder);
// Loads an empty set named "test".
void startTestLevel();
// The corridor's rooms, doorways and visible sets into the builder, for a
// test that adds to them before loading.
void corridorSet(CSetBuilder& builder);
// The corridor, loaded.
void buildCorridorLevel();

// The visibility's camera from the renderer's (eye at the position, looking
// along +z unless turned, 640 x 480, zooms 1, near 1, far 1000), its
// visibility position there, the window as clip region and the frustum
// volume set; then computeVisibility.
void computeVisibilityFrom(CPortalVisibility& vis, const CVector& eye, float heading = 0.0f);
