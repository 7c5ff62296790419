// A level's cinematic: a named list of timed events that the level text
// describes in its "cinemats" block. The events and their playing arrive
// with the cinematic event classes; until then a cinematic keeps its name
// and passes over the text of its events.
#pragma once

#include "core/text/woxstring.h"

class CEntityClassTypeRegistry;
class CReader;
class CStrList;

class CCinemat {
public:
    enum { kNameFieldSize = 64 };

    CCinemat();
    ~CCinemat();

    const char* getName() const { return name; }
    // Keeps at most 63 characters.
    void setName(const char* text);
    // Reads the cinematic's block after its start; stops before its end.
    bool readText(CReader& reader, String& error);
    // Releases the events.
    void freeMemory();
    // Binds the events to the level's actors and scripts; false with the
    // reason. A cinematic without events has nothing to bind.
    bool setup(String& error, CStrList& warnings) { return true; }
    // Starts and ends playing; false with the reason.
    bool begin(String& error) { return true; }
    bool end(String& error) { return true; }

private:
    char name[kNameFieldSize];
};

// The registry of the cinematic event classes, whose file versions a
// level's "cinemat-version-list" sets.
extern CEntityClassTypeRegistry* gCinematEventRegistry;
