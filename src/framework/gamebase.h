// The game base: the one game object's engine side.
#pragma once

#include <atomic>

class CGameBase {
public:
    virtual ~CGameBase() {}
    virtual int init() = 0;    // non-zero when the game can run
    virtual int run() = 0;
    virtual void kill() = 0;

    // Start-up: mounts the disc's archives (or the staging area) and sets the
    // file lookup order. The message table is read after this, so mount
    // errors are in English.
    void initFileSystem();
    // Registers the chunk handlers of the packages' asset kinds that exist.
    void registerPackageLoadHandlers();

    // Called while long loads run, so the game can keep its load screen alive.
    virtual void updateLevelIndicator(const char* text) {}
    // The physical axis or button mapped to the logical control whose parser
    // tag ("@@name@@") is given, for the player; -1 when none.
    virtual int getAxisMappingForLogicalControl(const char* tag, int player) const { return -1; }
    virtual int getButtonMappingForLogicalControl(const char* tag, int player) const { return -1; }

    // The current frame's length in seconds from the clock, after the clamp of
    // the frame step and before any time factor.
    float unscaledFrameTime = 0.0f;
};

extern CGameBase* gGameBase;
extern std::atomic<bool> gQuitFlag;   // set when the program is to quit

// Frame timing, in 1/65536 s: the clamp of the frame step and the previous step.
extern int clipDeltaT;
extern int prevDeltaT;
