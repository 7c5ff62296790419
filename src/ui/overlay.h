// The HUD overlay drawn over the game's views.
#pragma once

class COverlay {
public:
    // The pointer's picture; the halls use these.
    enum ECursorIcon {
        eCursorIconDoor = 1,       // near a pose-room door
        eCursorIconGuide = 2,      // the guide's menu while stopped
        eCursorIconItem = 4,       // an item or a character
        eCursorIconExit = 5,       // the floor's exit
        eCursorIconPlain = 6,
    };

    void init() { initialised = true; }
    void kill() { initialised = false; }
    bool isInitialised() const { return initialised; }

    // The remote's pointer on screen, at x, y from -1 to 1 across the screen.
    void showPointer(bool on) { pointerShown = on; }
    void setPointer(float x, float y) { pointerX = x; pointerY = y; }
    bool isPointerShown() const { return pointerShown; }
    float getPointerX() const { return pointerX; }
    float getPointerY() const { return pointerY; }
    // Advances the overlay's elements by dt seconds.
    void process(float dt) {}
    void SetCursorIcon(ECursorIcon icon) { cursorIcon = icon; }
    ECursorIcon getCursorIcon() const { return cursorIcon; }

private:
    bool initialised = false;
    bool pointerShown = false;
    float pointerX = 0.0f, pointerY = 0.0f;
    ECursorIcon cursorIcon = eCursorIconPlain;
};

extern COverlay* gOverlay;
