// The level object: rooms joined by portals, their lights and probes, and
// the streaming of room geometry. One exists for the program's life; a set
// is loaded into it per level.
#pragma once

class CPortalSet {
public:
    CPortalSet();

    void init();
    void kill();
    // Drops the loaded set, if any.
    void unload();

    bool isInitialised() const { return initialised; }
    bool isLoaded() const { return loaded; }

private:
    bool initialised;
    bool loaded;
};

extern CPortalSet* gPortalSet;
