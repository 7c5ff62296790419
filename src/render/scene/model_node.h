// A model instance as a display-list node: actors that show a model add it
// this way from their addToDisplayList, and the view's passes draw it with
// the render context of each pass (lit, depth, node shadow, raw).
#pragma once

class CDisplayList;
class CDisplayListNode;
class CModelInstance;
class CXForm;

// The node for the cached instance placed by the transform (the instance's
// box in its own space), flagged by its materials (opaque, transparent, all
// unlit) plus extraFlags (casts shadow, receives shadows, ...); null when
// the list refuses it. The instance must live until the frame is drawn.
CDisplayListNode* addModelInstanceNode(CDisplayList& dl, const CModelInstance* instance, const CXForm& placement,
                                       int extraFlags);
