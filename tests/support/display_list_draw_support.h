// Draws a filled display list as a view's passes run it, for the golden
// pictures of what code adds to a list, under the camera already set.
#pragma once

class CDisplayList;

// The opaque nodes first, the see-through ones after, each under its own
// instance transform unless it places itself.
void drawDisplayListNodes(CDisplayList& list);
// The 2D nodes by layer, in the order added within a layer.
void drawDisplayList2DNodes(CDisplayList& list);
