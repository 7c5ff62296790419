// The visibility passes of a camera over the loaded level: the visibility
// (render/scene/visibility.h) holds the camera and the pass's result; these
// walk the rooms of gPortalSet to fill it.
//
// Every caller: set the camera, the visibility position and the clip region,
// set the frustum volume (CClipVolume::setup of get3DClipVolumeFromViewFrustum),
// run one compute operation, then copyToPortalGlobals for the main view.
#pragma once

class CDisplayListNode;
class CDisplayListScene;
class CPortalVisibility;
class CVector;

namespace LevelVisibility {

// The visibility position and the room holding it.
void setVisPos(CPortalVisibility& vis, const CVector& p);
void setDefaultVisPos(CPortalVisibility& vis);

// The pass fitting the visibility room: trivial without one, simple for a
// room with the simple-visibility flag, else the flood through the doorways
// of the room's potentially visible set.
void computeVisibility(CPortalVisibility& vis);
// Every room whose box meets the frustum volume, seen whole.
void computeTrivialVisibility(CPortalVisibility& vis);
// The visibility room and the rooms of its set whose boxes meet the frustum
// volume, seen whole.
void computeSimpleVisibility(CPortalVisibility& vis);
void computePvsRoomList(CPortalVisibility& vis, bool);
void computeVisibleVolume(CPortalVisibility& vis, bool trivial);
// The visibility room and the visible rooms into the level.
void copyToPortalGlobals(const CPortalVisibility& vis);

// 1 when the node cannot be seen in the scene: its sphere beyond a slab of
// the visible volume or, unless the camera is outdoors, its box outside every
// room the portals show.
int cullNode(const CDisplayListScene& scene, const CDisplayListNode& node);

} // namespace LevelVisibility
