// The engine's HUD overlay: one object (theOverlay, reached through gOverlay)
// owning a small tree of HUD elements drawn over the 3D view after the
// scene. It shows the pointer's cursor icon at the centre of the screen, the
// icon chosen by the floor gameplay, and holds a model element that scripts
// light and place. The game object drives it; process and render act only
// while the game loop runs.
#pragma once

#include "ui/overlay_element.h"

class CModelInstance;
class CStrList;
class String;

class COverlay {
public:
    enum ECursorIcon {
        eCursorIconCrossHair = 0,
        eCursorIconDoor = 1,       // near a pose-room door
        eCursorIconGuide = 2,      // the guide's menu while stopped
        eCursorIconLung = 3,
        eCursorIconItem = 4,       // an item or a character
        eCursorIconExit = 5,       // the floor's exit
        eCursorIconPlain = 6,      // no picture
        eCursorIconCount = 7,
    };
    enum { kModelCount = 2 };

    COverlay();
    // Deletes the model instances left.
    ~COverlay();

    // The tree reset and active, the window read, the icon pictures filled,
    // no icon, the pointer at 0 and on.
    void init();
    // The models (false at the first that fails, its messages in errors and
    // warnings), then the six icon textures (a missing one is fatal).
    bool cache(String& errors, CStrList& warnings);
    void releaseAssets();
    void kill();
    // The model element back at its default place and spin.
    void onGameLoopStart();
    void onGameLoopStop();
    // Shows from the next process, without a fade.
    void SetCursorIcon(ECursorIcon icon);
    ECursorIcon getCursorIcon() const { return cursorIcon; }
    // The cursor centred on the window at four times its 15 x 15, then the
    // tree; only while the game loop runs.
    void process(float dt);
    // The tree over the frame; only while the game loop runs and the HUD is
    // not switched off.
    void render();
    void displayMessage(int, const char*, float) {}

    // Refuses (with a debug message) a rectangle that is not inside 0..1 or
    // is empty; otherwise the model element's window becomes (x1, x2, y1, y2).
    void setHudModelWindowPosition(float x1, float y1, float x2, float y2);

    // The remote's pointer: written and read by the game's pointer handling.
    void showPointer(bool on) { pointerFlag = on; }
    void setPointer(float x, float y)
    {
        pointerX = x;
        pointerY = y;
    }
    bool isPointerShown() const { return pointerFlag; }
    float getPointerX() const { return pointerX; }
    float getPointerY() const { return pointerY; }
    bool isInitialised() const { return initialised; }

    CHudRootElement& getRoot() { return root; }
    CModelInstance* getModel(int i) const { return i >= 0 && i < modelCount ? models[i] : nullptr; }
    // The picture of an icon; null for none.
    static SHudImage* getIconImage(ECursorIcon icon);

    bool enableFlag;   // written by the game; process and render do not read it

private:
    static bool inGameLoop();
    void readWindow();

    ECursorIcon cursorIcon;
    CHudRootElement root;
    float windowX1, windowX2, windowY1, windowY2, windowWidth, windowHeight;
    int modelCount;
    CModelInstance* models[kModelCount];
    float pointerX, pointerY;
    bool pointerFlag;
    bool initialised;
};

extern COverlay theOverlay;
extern COverlay* gOverlay;

// The overlay's script bindings: the "EHudModel" enumeration and the HUD
// model natives.
class OverlayGlobals {
public:
    static void initClass();
};
