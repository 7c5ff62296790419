// The soft-body simulation of a character's ragdoll and springs.
#pragma once

class CSoftBodySim {
public:
    // True while the simulation runs.
    bool isSBSActive() const { return active; }
    void setActive(bool on) { active = on; }

private:
    bool active = false;
};
