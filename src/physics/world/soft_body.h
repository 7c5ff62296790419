// The soft-body simulation of a character's ragdoll and of dangling props:
// a chain or tree of rigid bodies built from a ".sbs" description for a
// skinned-model instance.
//
// Seam: the bodies, joints and steps arrive with the physics world; until
// then the description is found through the skeletal-simulation file cache
// (a character's set-up fails as it would without the file) and the
// simulation never runs.
#pragma once

class String;

class CSoftBodySim {
public:
    // Back to no bones, not running.
    void reset();
    // The named description from the skeletal-simulation file cache; false
    // with the cache's message ("Can't find file %s" and its siblings).
    bool load(const char* name, String& error);

    // True while the simulation runs.
    bool isSBSActive() const { return active; }
    void setActive(bool on) { active = on; }

private:
    bool active = false;
};
