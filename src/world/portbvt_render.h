// The debug drawing of a room's triangle tree (collision/portbvt.h) over the
// scene.
#pragma once

class CBoundingVolumeTree;
class CDisplayList;

struct SBvtRenderOptions {
    int filterMode;      // 2: only faces of parts flagged 0x4000
    int colourMode;      // 2 white, 3 by part, 4 by face, 5 highlight, 6 ground type
    int highlightMask;   // colour mode 5
    bool drawEdges;      // the flagged edges and corners as lines
};

// Adds the tree's root box to the display list when it may be seen, drawn
// through the tree's render callback.
void addBvtToDisplayList(CBoundingVolumeTree& tree, CDisplayList& list);
// Draws the faces lit by a fixed pair of lights (the renderer's lights are
// restored after), then the flagged edges.
void renderBvt(const CBoundingVolumeTree& tree, const SBvtRenderOptions& options);
