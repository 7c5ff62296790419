/*
 * Reads a cinematic's block into a slot array and hands those slots on to setup and teardown.
 * readText looks at one tag at a time and sends it to readProperty or readEvent; numEvents sizes
 * the array, and each event block then takes the slot at nextEvent. The CCinemat owns its events
 * from the moment they enter a slot, so a read that fails halfway is undone by freeMemory, which
 * the destructor also calls. The name has to be set before readText, because the block's closing
 * tag is matched against it.
 */
#include "gamebase/cinemat.h"

#include <string.h>

#include "core/io/woxstream.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "framework/entity_class.h"
#include "framework/error_text.h"

static CEntityClassTypeRegistry theCinematEventRegistry(10);
CEntityClassTypeRegistry* gCinematEventRegistry = &theCinematEventRegistry;

int CCinematEventBase::fileVersion = CCinematEventBase::kFileVersion;
// The null stands where a create function would go: execute is pure virtual here, so this class
// can't be instantiated.
CEntityClassType CCinematEventBase::classType("CCinematEventBase", nullptr, &CCinematEventBase::fileVersion,
                                              CCinematEventBase::kFileVersion, &CEntity::classType,
                                              sizeof(CCinematEventBase));

int CCinematEventScript::fileVersion = CCinematEventBase::kFileVersion;
CEntityClassType CCinematEventScript::classType("CCinematEventScript", &CCinematEventScript::CreateFunc,
                                                &CCinematEventScript::fileVersion, CCinematEventBase::kFileVersion,
                                                &CCinematEventBase::classType, sizeof(CCinematEventScript));

int CCinematEventSound::fileVersion = CCinematEventBase::kFileVersion;
CEntityClassType CCinematEventSound::classType("CCinematEventSound", nullptr, &CCinematEventSound::fileVersion,
                                               CCinematEventBase::kFileVersion, &CCinematEventBase::classType,
                                               sizeof(CCinematEventSound));

// ---- Events -----------------------------------------------------------------------------

CCinematEventScript::CCinematEventScript() : command("void <actor>_cinematEvent()", 0) {}

// Answers done whatever the script call does, since its outcome is not looked at.
int CCinematEventScript::execute()
{
    command.call(nullptr, 0, nullptr);
    return kCinematEventDone;
}

// ---- The cinematic -----------------------------------------------------------------------

CCinemat::CCinemat() : cursor(0.0f), duration(0.0f), nextEvent(0)
{
    name[0] = 0;
    skipSubroutine[0] = 0;
}

CCinemat::~CCinemat()
{
    freeMemory();
}

void CCinemat::setName(const char* text)
{
    // Null becomes an empty name. strncpy writes no terminator when the text fills the field,
    // hence the explicit zero in the last byte.
    strncpy(name, text ? text : "", sizeof name - 1);
    name[sizeof name - 1] = 0;
}

// Loops on peek, which leaves the tag for whichever branch handles it. Every branch must therefore
// consume its tag, return or fail, or the loop would see the same tag again. Tags are compared
// ignoring case.
bool CCinemat::readText(CReader& reader, String& error)
{
    bool inProperties = false;
    DynamicString tag;
    for (;;) {
        const int next = reader.peek(tag, error);
        // Running out of input counts as success, so a block without its own closing tag still
        // reads.
        if (next == eRWTagNone) {
            error.empty();
            return true;
        }
        if (next < 0)
            return false;
        if (next == eRWTagBlockStart && !inProperties && __zevi_stricmp(tag, "properties") == 0) {
            if (!reader.beginBlock(tag, error)) {
                setErrorText(error, "Failed to start block (%s). %s", (const char*)tag, (const char*)error);
                return false;
            }
            inProperties = true;
        } else if (next == eRWTagProperty) {
            // Properties are accepted only between the start and end of the properties block.
            if (!inProperties) {
                error = "Unknown Cinemat Property";
                return false;
            }
            if (!readProperty(reader, tag, error))
                return false;
        } else if (next == eRWTagBlockEnd) {
            if (inProperties && __zevi_stricmp(tag, "properties") == 0) {
                if (!reader.endBlock(error)) {
                    setErrorText(error, "Failed at end block (%s). %s", (const char*)tag, (const char*)error);
                    return false;
                }
                inProperties = false;
            } else if (!inProperties && __zevi_stricmp(tag, name) == 0) {
                // The closing tag is left unread for the caller, which started the block and has
                // to end it.
                return true;
            } else {
                // Any other end would be met again at the next look: refused.
                setErrorText(error, "Unexpected end of block (%s) in cinemat %s", (const char*)tag, name);
                return false;
            }
        } else if (!readEvent(reader, tag, error)) {
            return false;
        }
    }
}

bool CCinemat::readProperty(CReader& reader, const char* tag, String& error)
{
    if (__zevi_stricmp(tag, "previewSetupSubroutine") == 0)
        return reader.skip(error);
    if (__zevi_stricmp(tag, "skipSubroutine") == 0)
        return reader.read_cstring(tag, skipSubroutine, sizeof skipSubroutine - 1, error);
    // The value is read only to move the reader past it; nothing keeps it.
    if (__zevi_stricmp(tag, "autoComputeDurationBasedOnLastEvent") == 0) {
        bool unused;
        return reader.read_bool(tag, &unused, error);
    }
    if (__zevi_stricmp(tag, "duration") == 0)
        return reader.read_float(tag, &duration, error);
    // Has to come before the event blocks: until it is read the array has no slots and the first
    // event is refused. With numEvents = 3 and two event blocks, slot 2 stays null.
    if (__zevi_stricmp(tag, "numEvents") == 0) {
        int count;
        if (!reader.read_int(tag, &count, error))
            return false;
        if (count < 0 || count > kMaxEvents) {
            setErrorText(error, "Invalid event count %d (at most %d)", count, (int)kMaxEvents);
            return false;
        }
        // A repeated numEvents starts over: the old events are destroyed before the resize would
        // lose their pointers, and filling begins again at slot 0.
        for (int i = 0; i < events.n(); i++)
            delete events[i];
        events.n(count);
        // Null marks an unfilled slot; setup and the memory report test for it, and delete accepts
        // it.
        for (int i = 0; i < count; i++)
            events[i] = nullptr;
        nextEvent = 0;
        return true;
    }
    error = "Unknown Cinemat Property";
    return false;
}

bool CCinemat::readEvent(CReader& reader, const char* tag, String& error)
{
    const int length = (int)strlen(tag);
    // A name of 32 characters passes, one of 33 is refused before the block is even started.
    if (length > kMaxEventClassNameLength) {
        DynamicString reason((const char*)error);
        setErrorText(error, "Event class name length (%s) too long expected %d found %d characters. %s", tag,
                     (int)kMaxEventClassNameLength, length, (const char*)reason);
        return false;
    }
    if (!reader.beginBlock(tag, error)) {
        setErrorText(error, "Failed to start block (%s). %s", tag, (const char*)error);
        return false;
    }
    CEntity* entity = gCinematEventRegistry->createByClassName(tag, error);
    if (!entity)
        return false;
    // The registry hands back a plain CEntity, so its type is checked before the static_cast below
    // relies on it. Until the event is stored, each refusal has to delete it here.
    if (!entity->isOfTypeHash(CCinematEventBase::classType.getNameHash())) {
        delete entity;
        setErrorText(error, "%s is no cinemat event class", tag);
        return false;
    }
    if (nextEvent >= events.n()) {
        delete entity;
        setErrorText(error, "More event blocks than numEvents (%d) in cinemat %s", events.n(), name);
        return false;
    }
    CCinematEventBase* event = static_cast<CCinematEventBase*>(entity);
    // Stored before its body is read, so that an event whose text fails is already owned by the
    // array and goes with freeMemory.
    events[nextEvent++] = event;
    if (!event->readText(reader, error))
        return false;
    if (!reader.endBlock(error)) {
        setErrorText(error, "Failed at end block (%s). %s", tag, (const char*)error);
        return false;
    }
    return true;
}

// The index passed on is the slot number, which follows the order of the event blocks. Events set
// up before a failure are not undone.
bool CCinemat::setup(String& error, CStrList&)
{
    for (int i = 0; i < events.n(); i++) {
        if (events[i] && !events[i]->setup(this, i)) {
            setErrorText(error, "Error setting up cinemat %s", name);
            return false;
        }
    }
    return true;
}

bool CCinemat::begin(String&)
{
    cursor = 0.0f;
    return true;
}

// Returns the object to its constructed state, so it can be named and read again. The events are
// deleted first because the array holds bare pointers and would not destroy what they point to.
void CCinemat::freeMemory()
{
    name[0] = 0;
    duration = 0.0f;
    cursor = 0.0f;
    skipSubroutine[0] = 0;
    for (int i = 0; i < events.n(); i++)
        delete events[i];
    events.freeMemory();
    nextEvent = 0;
}

// Counts the event objects alone, not the slot array or the cinematic itself.
int CCinemat::getMemoryUsageReport(COutStream&, bool)
{
    int total = 0;
    for (int i = 0; i < events.n(); i++)
        if (events[i])
            total += events[i]->getMemorySizeInBytes();
    return total;
}
