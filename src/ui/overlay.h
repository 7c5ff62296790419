// The HUD overlay drawn over the game's views.
#pragma once

class COverlay {
public:
    void init() { initialised = true; }
    void kill() { initialised = false; }
    bool isInitialised() const { return initialised; }

    // The remote's pointer on screen, at x, y from -1 to 1 across the screen.
    void showPointer(bool on) { pointerShown = on; }
    void setPointer(float x, float y) { pointerX = x; pointerY = y; }
    bool isPointerShown() const { return pointerShown; }
    float getPointerX() const { return pointerX; }
    float getPointerY() const { return pointerY; }

private:
    bool initialised = false;
    bool pointerShown = false;
    float pointerX = 0.0f, pointerY = 0.0f;
};

extern COverlay* gOverlay;
