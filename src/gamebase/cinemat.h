// A level's cinematic: a named list of timed events that the level text
// describes in its "cinemats" block, with a duration and the name of the
// script subroutine that skips it. The game base keeps the level's
// cinematics, sets them up after the actors and marks them playing or not
// by name. Nothing advances an event list: begin only rewinds it and no
// event is ever executed; the cinematics that move actors and the camera
// are the streaming ones (gamebase/cinemat_stream.h).
//
// The body of a cinematic's block:
//
//     <properties>
//         duration = 4.5
//         skipSubroutine = skipIntro
//         numEvents = 0
//     </properties>
//     <CSomeEventClass>          one block per event, of a class of the
//         ...                    cinematic event registry
//     </CSomeEventClass>
#pragma once

#include "core/containers/woxarray.h"
#include "core/text/woxstring.h"
#include "framework/entity.h"
#include "framework/eventobj.h"

class CCinemat;
class COutStream;
class CReader;
class CStrList;

// The event statuses execute and process answer.
enum { kCinematEventDone = 3 };

// The base of a cinematic's events: entities of their own registry.
class CCinematEventBase : public CEntity {
public:
    enum { kFileVersion = 1 };

    const CEntityClassType* getClassType() const override { return &classType; }

    virtual int execute() = 0;
    virtual int executePreview() { return kCinematEventDone; }
    virtual int process(float) { return kCinematEventDone; }
    virtual int processPreview(float) { return kCinematEventDone; }
    virtual void preExecute() {}
    // Binds the event to its cinematic, where it sits at index.
    virtual bool setup(CCinemat* owner, int index) { return true; }

    static CEntityClassType classType;
    static int fileVersion;
};

// An event that calls a script function.
class CCinematEventScript : public CCinematEventBase {
public:
    CCinematEventScript();

    const CEntityClassType* getClassType() const override { return &classType; }
    // Calls the command with no argument frame.
    int execute() override;
    static void* CreateFunc() { return static_cast<CEntity*>(new CCinematEventScript); }

    CEventCommand command;
    static CEntityClassType classType;
    static int fileVersion;
};

// An event that would start a sound; it has no create function.
class CCinematEventSound : public CCinematEventBase {
public:
    const CEntityClassType* getClassType() const override { return &classType; }
    int execute() override { return kCinematEventDone; }

    static CEntityClassType classType;
    static int fileVersion;
};

class CCinemat {
public:
    enum {
        kNameFieldSize = 64,
        kMaxEventClassNameLength = 32,
        // "numEvents" beyond the entity table could never be filled.
        kMaxEvents = kMaxEntitySlotEntries,
    };

    CCinemat();
    ~CCinemat();

    const char* getName() const { return name; }
    // Keeps at most 63 characters.
    void setName(const char* text);
    // Reads the cinematic's block after its start; stops before its end,
    // whose tag is the cinematic's name. False with the reason; events read
    // before a failure stay until freeMemory.
    bool readText(CReader& reader, String& error);
    // Forgets the name, duration, cursor and skip subroutine and destroys
    // the events.
    void freeMemory();
    // Sets up every event in order; false with "Error setting up cinemat %s"
    // at the first that fails.
    bool setup(String& error, CStrList& warnings);
    // Rewinds the cursor; true.
    bool begin(String& error);
    // True; nothing changes.
    bool end(String& error) { return true; }
    // The events' sizes in bytes; nothing is written.
    int getMemoryUsageReport(COutStream& out, bool detailed);

    float getDuration() const { return duration; }
    float getCursor() const { return cursor; }
    const char* getSkipSubroutine() const { return skipSubroutine; }
    // The slots of "numEvents"; a slot no event block filled is null.
    int getEventCount() const { return events.n(); }
    CCinematEventBase* getEvent(int i) const { return events[i]; }

private:
    bool readProperty(CReader& reader, const char* tag, String& error);
    bool readEvent(CReader& reader, const char* tag, String& error);

    char name[kNameFieldSize];
    Array<CCinematEventBase*> events;
    float cursor;
    char skipSubroutine[kNameFieldSize];
    float duration;
    int nextEvent;   // the slot the next event block fills
};

// The registry of the cinematic event classes, whose file versions a
// level's "cinemat-version-list" sets. No class is entered into it, so
// every event block of a level fails with the registry's message.
extern CEntityClassTypeRegistry* gCinematEventRegistry;
