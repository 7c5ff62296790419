// The ruvu flow router: the one object that routes each frame, by the
// level's name, to the pose room, routine, floor entrance or hall logic.
// The game object creates it last at start-up and releases it first at
// shut-down; the flow itself arrives with the pose rooms and the halls.
#pragma once

class CRuvuGame {
public:
    // Makes the one router; null when it cannot be made.
    static CRuvuGame* Create();
    // The router, null outside Create and Release.
    static CRuvuGame* GetInstance();
    static void Release();

    // Brings the router's parts up; false when it cannot run.
    bool Initialize();
    void Shutdown();
    bool isInitialised() const { return initialised; }

private:
    CRuvuGame() : initialised(false) {}

    bool initialised;
    static CRuvuGame* instance;
};
