// The HUD overlay drawn over the game's views.
#pragma once

class COverlay {
public:
    void init() { initialised = true; }
    void kill() { initialised = false; }
    bool isInitialised() const { return initialised; }

private:
    bool initialised = false;
};

extern COverlay* gOverlay;
