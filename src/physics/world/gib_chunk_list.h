// The debris list of a gib model: the pieces a breaking object throws off
// that model. The level keeps, moves and draws the pieces in a library built
// after this one, which makes each list (gGibChunkLists, physics_hooks.h);
// the physics file only owns it, deleting it with the model.
#pragma once

class CGibChunkList {
public:
    virtual ~CGibChunkList() {}
};
