// The level reader: a level file and its sections in block and property
// text, read in one pass into the game base's actors, heroes, groups,
// sections and cinematics; and the unloading of all of it.

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "actorbase/actor_base.h"
#include "animation/bonesim.h"
#include "core/io/file_path_manip.h"
#include "core/io/woxstream_file.h"
#include "core/io/woxstream_memory.h"
#include "core/memory/debug_print.h"
#include "core/memory/woxiheap.h"
#include "core/text/reader_writer.h"
#include "core/text/strutil.h"
#include "core/text/subtitle.h"
#include "framework/error_text.h"
#include "gamebase/actor_group.h"
#include "gamebase/cinemat.h"
#include "gamebase/cinemat_stream.h"
#include "gamebase/gamebase.h"
#include "physics/world/physics.h"
#include "physics/world/physics_file.h"
#include "platform/controller.h"
#include "platform/system.h"
#include "render/render_hooks.h"
#include "sound/st_sound_engine.h"
#include "world/chunk_list.h"
#include "world/portal_set.h"

namespace {

const char kLvlDirectory[] = "world";

enum {
    // Both ends are accepted: readLevelProperty takes versions 9 to 19 and refuses 8 and 20.
    kLatestLevelVersion = 19,
    kOldestLevelVersion = 9,
    kMaxListedNameLength = 32,   // actor and group names in the file
};


// The whole of a file of the world directory, in memory, so that nested
// sections do not hold files open.
bool readWorldFile(const char* fileName, CInStreamMemory& out)
{
    CInStreamFile file;
    if (!file.open(kLvlDirectory, fileName, eFileModeBinary))
        return false;
    COutStreamMemory bytes;
    char chunk[4096];
    int n;
    // The file is copied a chunk at a time until a read returns nothing: 10000 bytes would arrive
    // as 4096, 4096 and 1808.
    while ((n = file.read(chunk, sizeof chunk)) > 0)
        bytes.write(chunk, n);
    file.close();
    // The collected bytes pass to out, because the caller reads them after this function's own
    // streams are gone.
    bytes.detachToInStreamMemory(out);
    return true;
}

// "hero_" and a whole number.
bool parseHeroTag(const char* tag, int* number)
{
    // The prefix is matched without regard to case, and the number must reach the end of the tag:
    // "Hero_1" gives 1, while "hero_" and "hero_1a" are refused. A value outside -1000 to 1000
    // becomes 1000, so a huge number still makes a valid tag but can never be mistaken for hero 0
    // or 1.
    if (__zevi_strnicmp(tag, "hero_", 5) != 0 || !tag[5])
        return false;
    char* end;
    const long value = strtol(tag + 5, &end, 10);
    if (*end || end == tag + 5)
        return false;
    *number = value > 1000 || value < -1000 ? 1000 : (int)value;
    return true;
}

// The blocks a level may open, each once at a time.
enum EOpenBlock {
    // The values index the open flags, kBlockNames and kBlockMessages, so the three must keep the
    // same order. readLevelBlockStart also relies on the first three coming before eActorGroups,
    // as it tests them separately and then loops from eActorGroups to the end.
    eActorVersionList,
    eActorList,
    eActors,
    eActorGroups,
    eSelectionSets,
    eSectionList,
    eCinematVersionList,
    eCinematList,
    eCinemats,
    kOpenBlocks,
};

const char* const kBlockNames[kOpenBlocks] = {
    "actor-version-list", "actor-list", "actors", "actor-groups", "selection-sets-for-editor-only",
    "section-list", "cinemat-version-list", "cinemat-list", "cinemats",
};

const char* const kBlockMessages[kOpenBlocks] = {
    "Loading actor version list ...\n", "Loading actor list ...\n", "Loading actors  ...\n",
    "Loading actor groups ...\n",       "Loading selection sets ...\n", "Loading section list ...\n",
    "Loading cinemat version list ...\n", "Loading cinemat list ...\n", "Loading cinemats ...\n",
};

// The file versions of every class of a registry, kept across a section
// read so that a section's version list applies to the section alone.
class CSavedFileVersions {
public:
    // Each entry keeps the address of a class's version variable along with its value, so
    // restoring needs no second look at the registry. Classes without such a variable take no
    // entry.
    explicit CSavedFileVersions(CEntityClassTypeRegistry* registry) : count(0)
    {
        for (int i = 0; i < registry->getCount() && count < kMaxClasses; i++) {
            int* variable = registry->getClassType(i)->fileVersionVariable;
            if (variable)
                saved[count++] = { variable, *variable };
        }
    }
    // Restoring in the destructor covers every way out of readSection once the object exists,
    // including a failed read.
    ~CSavedFileVersions()
    {
        for (int i = 0; i < count; i++)
            *saved[i].variable = saved[i].value;
    }

private:
    enum { kMaxClasses = 256 };
    struct SEntry {
        int* variable;
        int value;
    };
    int count;
    SEntry saved[kMaxClasses];
};

// One version-list entry: the class's version variable takes the saved
// version; an unknown class is ignored.
bool readClassVersion(CReader& reader, CEntityClassTypeRegistry* registry, const char* tag, const char* readFailure,
                      const char* tooNew, String& error)
{
    // readFailure is a format taking the tag and the reason; tooNew takes the tag, the saved
    // version and the supported version, in that order.
    int version;
    if (!reader.read_int(tag, &version, error)) {
        setErrorText(error, readFailure, tag, (const char*)error);
        return false;
    }
    // The number has already been read at this point, so the entry of an unknown class is used up
    // and the next one can follow.
    CEntityClassType* type = registry->findByClassName(tag);
    if (!type)
        return true;
    // A class whose current version is 5 refuses a saved 7, but a saved 3 is stored in its version
    // variable, in place before the entities themselves are read.
    if (version > type->currentFileVersion) {
        setErrorText(error, tooNew, tag, version, type->currentFileVersion);
        return false;
    }
    if (type->fileVersionVariable)
        *type->fileVersionVariable = version;
    return true;
}

} // namespace

// ---- Loading ----------------------------------------------------------------------------

bool CGameBase::loadLevel(const char* fileName, String& error)
{
    // Unloading comes first because it clears levelName and the section table, which are filled
    // again below.
    unloadLevel();
    // Packages and the set count as their own uses within it.
    CHeapUse counted("level (actors and the rest)");
    char name[kMaxPath];
    splitFilename(fileName, nullptr, nullptr, name, nullptr);
    strncpy(levelName, name, sizeof levelName - 1);
    // strncpy writes no terminator when the name fills the space it was given.
    levelName[sizeof levelName - 1] = 0;
    debugPrintf("Loading level .... \n");
    debugPrintIndent(1);
    // Actors are stamped with this count as they are listed, so those listed before the first
    // section get 0.
    sectionCount = 0;

    CInStreamMemory text;
    if (!readWorldFile(fileName, text)) {
        setErrorText(error, "Can't open world\\%s", fileName);
        // The level name is already set here, so the failed load is cleared away again. A failure
        // inside loadLevelFromStream needs no such call, since that method unloads by itself.
        unloadLevel();
        debugPrintIndent(-1);
        return false;
    }
    const u32 start = getTime();
    const bool ok = loadLevelFromStream(text, error);
    text.close();
    const float seconds = (float)(getTime() - start) / (float)kClockUnitsPerSecond;
    if (seconds > 0.0f)
        debugPrintf("Time to load level '%s': %.2fs\n", levelName, seconds);
    debounceAllControls();
    debugPrintIndent(-1);
    return ok;
}

// Reads one stream to its end by peeking at each tag and handing it on by kind: block starts,
// block ends, or properties. A section-list entry leads through readSection back into this method
// with the section's own stream, so a level and its sections share one set of rules.
bool CGameBase::loadLevelFromStream(CInStream& stream, String& error)
{
    actorListsDirty = true;
    invalidateNameIndex();
    CReader reader(stream);
    // The open flags and the indent count are local, so a section starts with no block open
    // although its level is in the middle of a section list.
    bool open[kOpenBlocks] = {};
    int indents = 0;
    bool ok = true;
    DynamicString tag;
    for (;;) {
        const int kind = reader.peek(tag, error);
        updateLevelIndicator("");
        // Running out of tags is the normal end. The error text is cleared so that a successful
        // load does not leave one behind.
        if (kind == eRWTagNone) {
            error = "";
            break;
        }
        if (kind < 0) {
            ok = false;   // the reader's reason is in error
            break;
        }
        if (kind == eRWTagBlockStart) {
            ok = readLevelBlockStart(reader, tag, open, indents, error);
        } else if (kind == eRWTagBlockEnd) {
            int block = -1;
            // An end tag is matched only against blocks that are open, so one for a block never
            // started is refused. The hero list has no open flag, and its end tag is therefore
            // recognised separately.
            for (int i = 0; i < kOpenBlocks; i++)
                if (open[i] && __zevi_stricmp(tag, kBlockNames[i]) == 0)
                    block = i;
            const bool heroes = __zevi_stricmp(tag, "list-of-heros") == 0;
            if (block < 0 && !heroes) {
                setErrorText(error, "Unrecognized block-end tag (%s)", (const char*)tag);
                ok = false;
            } else {
                // The indent is taken back before endBlock can fail; the loop after the reading
                // then undoes only what is still outstanding.
                debugPrintIndent(-1);
                indents--;
                if (!reader.endBlock(error)) {
                    setErrorText(error, "Failed to end block (%s). %s", (const char*)tag, (const char*)error);
                    ok = false;
                }
                if (block >= 0)
                    open[block] = false;
            }
        } else {
            ok = readLevelProperty(reader, tag, open, error);
        }
        if (!ok)
            break;
    }
    // A read that stops inside two nested blocks leaves two indents, which are undone here so that
    // later messages line up again.
    while (indents-- > 0)
        debugPrintIndent(-1);
    // When a section fails, this runs for the section and then again for the level that contains
    // it, so unloadLevel has to cope with a level that is already empty.
    if (!ok) {
        unloadLevel();
        return false;
    }
    return true;
}

// The order of the tests decides what a tag means. The first three block names are tried first;
// after them, while "actors" is open, a tag is taken as the name of an actor, and the remaining
// block names are tried only when it is not. A tag that matches none of these can only be a
// cinemat's name inside "cinemats".
bool CGameBase::readLevelBlockStart(CReader& reader, const char* tag, bool* open, int& indents, String& error)
{
    // An opened list block: its message, the indent, and the block itself.
    auto openList = [&](int block, const char* message) {
        debugPrintf("%s", message);
        debugPrintIndent(1);
        // The indent is counted before the block is begun, so if that fails the caller's final
        // loop still undoes it.
        indents++;
        if (!reader.beginBlock(tag, error)) {
            setErrorText(error, "Failed to start block (%s). %s", tag, (const char*)error);
            return false;
        }
        // A block of -1 stands for the hero list, which keeps no flag.
        if (block >= 0)
            open[block] = true;
        return true;
    };
    // An entity's own block inside "actors" or "cinemats".
    auto readEntityBlock = [&](auto* entity, const char* notFound, const char* readFailure) {
        // This serves actors and cinemats alike. It consumes the block from start to end, so the
        // loop in loadLevelFromStream never meets the end tag of an entity that was read.
        if (!reader.beginBlock(tag, error)) {
            setErrorText(error, "Failed to start block (%s). %s", tag, (const char*)error);
            return false;
        }
        if (!entity) {
            setErrorText(error, notFound, tag);
            return false;
        }
        if (!entity->readText(reader, error)) {
            setErrorText(error, readFailure, entity->getName(), (const char*)error);
            return false;
        }
        if (!reader.endBlock(error)) {
            setErrorText(error, "Failed at end block (%s). %s", tag, (const char*)error);
            return false;
        }
        return true;
    };

    for (int block : { eActorVersionList, eActorList, eActors }) {
        // A name is recognised only while its block is closed, so a block cannot be opened inside
        // itself, though it may come again after its end.
        if (!open[block] && __zevi_stricmp(tag, kBlockNames[block]) == 0) {
            if (!openList(block, kBlockMessages[block]))
                return false;
            // A section's list sets the versions of the classes it names and
            // leaves the others as the level set them.
            if (block == eActorVersionList && levelReadDepth == 0)
                gActorClassRegistry->goOriginalFileVersions();
            return true;
        }
    }
    // The actors were created by the entries of "actor-list"; this block only fills them in. A
    // file that describes an actor before listing it fails here.
    if (open[eActors]) {
        // Names in the file have up to 32 characters, of which actors keep 31.
        char actorName[CActorBase::kNameFieldSize];
        strncpy(actorName, tag, sizeof actorName - 1);
        actorName[sizeof actorName - 1] = 0;
        return readEntityBlock(static_cast<CActorBase*>(findActorByName(actorName)),
                               "Failed to find actor by name (%s)", "Failed to read actor (%s). %s");
    }
    if (__zevi_stricmp(tag, "list-of-heros") == 0)
        return openList(-1, "Loading list of heros ...\n");
    for (int block = eActorGroups; block < kOpenBlocks; block++) {
        if (!open[block] && __zevi_stricmp(tag, kBlockNames[block]) == 0) {
            if (!openList(block, kBlockMessages[block]))
                return false;
            // Only the level itself, at depth 0, puts the event classes back to their original
            // versions. A section's list changes just the classes it names, and readSection
            // restores them afterwards.
            if (block == eCinematVersionList && levelReadDepth == 0)
                gCinematEventRegistry->goOriginalFileVersions();
            return true;
        }
    }
    if (!open[eCinemats]) {
        setErrorText(error, "Unrecognized block-start tag (%s)", tag);
        return false;
    }
    // Cinemats are also created by their list and filled in here. The comparison ignores case, and
    // the first match is used.
    CCinemat* cinemat = nullptr;
    for (int i = 0; i < cinematCount && !cinemat; i++)
        if (__zevi_stricmp(cinemats[i]->getName(), tag) == 0)
            cinemat = cinemats[i];
    return readEntityBlock(cinemat, "Failed to find cinemat by name (%s)", "Failed to read cinemat (%s). %s");
}

// The general properties are tested before the open blocks, so names such as "version" or
// "set-filename" cannot serve as entries of a list. After them the open flags decide how a tag is
// read; where several blocks are open, the earlier test wins.
bool CGameBase::readLevelProperty(CReader& reader, const char* tag, const bool* open, String& error)
{
    if (__zevi_stricmp(tag, "version") == 0) {
        int version;
        if (!reader.read_int(tag, &version, error)) {
            setErrorText(error, "Failed to read level version number. %s", (const char*)error);
            return false;
        }
        if (version > kLatestLevelVersion) {
            setErrorText(error, "Invalid level version number: %d, current version is %d.(You probably have an old .exe)",
                     version, (int)kLatestLevelVersion);
            return false;
        }
        if (version < kOldestLevelVersion) {
            setErrorText(error, "This level uses level version %d, which we don't support anymore!.", version);
            return false;
        }
        strcpy(levelDescription, levelName);
        return true;
    }
    if (__zevi_stricmp(tag, "set-filename") == 0) {
        // The limit passed is one less than the buffer, leaving room for the terminator.
        if (!reader.read_cstring(tag, setName, sizeof setName - 1, error)) {
            setErrorText(error, "Failed to read set-filename. %s", (const char*)error);
            return false;
        }
        return true;
    }
    if (__zevi_stricmp(tag, "Dependencies") == 0 || __zevi_stricmp(tag, "Dromel-Includes") == 0) {
        // The unwanted property still has to be consumed, as the next peek would otherwise meet it
        // again.
        if (!reader.skip(error)) {
            setErrorText(error, tag[0] == 'D' && tag[1] == 'e' ? "Failed to skip dependencies block. %s"
                                                            : "Failed to skip dromel-includes block. %s",
                     (const char*)error);
            return false;
        }
        return true;
    }
    if (open[eActorVersionList])
        return readClassVersion(reader, gActorClassRegistry, tag, "Failed to read actor version for actor (%s). %s",
                                "Actor type %s is saved in level in format version %d, but the latest version this "
                                ".EXE supports is %d!",
                                error);
    if (open[eActorList])
        return readActorListEntry(reader, tag, error);
    if (open[eSectionList])
        return readSection(reader, tag, error);
    int heroNumber;
    // The test stands behind the actor and section lists, so an actor listed as "hero_1" is read
    // as an actor and not as a choice of hero.
    if (parseHeroTag(tag, &heroNumber)) {
        HActor hero;
        if (!read_HActor(reader, tag, &hero, error)) {
            setErrorText(error, "Failed to read hero's tag (%s). %s", tag, (const char*)error);
            return false;
        }
        // There are two hero places. A tag such as "hero_2" is read, which moves the reader past
        // it, and then has no effect.
        if (heroNumber == 0 || heroNumber == 1)
            setHero(hero.ptr(), heroNumber);
        return true;
    }
    if (open[eActorGroups])
        return readActorGroup(reader, tag, error);
    if (open[eSelectionSets]) {
        if (!reader.skip(error)) {
            setErrorText(error, "Failed to skip selection sets block. %s", (const char*)error);
            return false;
        }
        return true;
    }
    if (open[eCinematVersionList])
        return readClassVersion(reader, gCinematEventRegistry, tag, "Failed to read event version for actor (%s). %s",
                                "Event type %s is saved in level in format version %d, but the latest version this "
                                ".EXE supports is %d!",
                                error);
    if (open[eCinematList]) {
        char cinematName[CCinemat::kNameFieldSize];
        // Unlike the actor list, where the tag is the actor's name, each entry here has the key
        // "cinemat" and carries the name as its value.
        if (!reader.read_cstring("cinemat", cinematName, sizeof cinematName - 1, error)) {
            setErrorText(error, "Failed reading cinemats list. %s", (const char*)error);
            return false;
        }
        // The limit is tested before the allocation, so a refused entry leaves no object to free.
        if (cinematCount >= kMaxCinemats) {
            error = "Too many cinemats";
            return false;
        }
        // The non-throwing form returns null when memory runs out, which lets the failure be
        // reported as a load error.
        CCinemat* cinemat = new (std::nothrow) CCinemat;
        if (!cinemat) {
            error = "Out of Memory creating cinemats";
            return false;
        }
        cinemat->setName(cinematName);
        cinemats[cinematCount++] = cinemat;
        return true;
    }
    // A loose property directly inside "cinemats" is passed over; the cinemats themselves arrive
    // as blocks and go through readLevelBlockStart.
    if (open[eCinemats]) {
        debugPrintIndent(1);
        const bool ok = reader.skip(error);
        if (!ok)
            setErrorText(error, "Failed to skip cinemats block. %s", (const char*)error);
        debugPrintIndent(-1);
        return ok;
    }
    setErrorText(error, "Unrecognized property-tag (%s)", tag);
    return false;
}

// Creates the actor empty, with the entry's tag as its name and the value as its class. Its
// contents come later, from its own block under "actors".
bool CGameBase::readActorListEntry(CReader& reader, const char* actorName, String& error)
{
    const int length = (int)strlen(actorName);
    // A name of 32 characters passes and one of 33 stops the load.
    if (length > kMaxListedNameLength) {
        setErrorText(error, "Actor name-length (%s) too long expected %d found %d characters. %s", actorName,
                 (int)kMaxListedNameLength, length, "");
        return false;
    }
    // A class name of up to 64 characters, and its terminator.
    char className[kNameLength + 1];
    if (!reader.read_cstring(actorName, className, kNameLength, error)) {
        setErrorText(error, "Failed to read actor-list type for actor %s. %s", actorName, (const char*)error);
        return false;
    }
    char creatorError[kCreateActorErrorSize];
    CActor* actor = createActorOfType(className, creatorError);
    if (!actor) {
        setErrorText(error, "Can't create actor of (%s) class type. %s", className, creatorError);
        return false;
    }
    CActorBase* a = actor;
    a->setName(actorName);
    // The stamp is the number of sections begun so far: 0 before any section, 1 while the first is
    // being read.
    a->levelSection = sectionCount;
    // An actor left without a name gets a unique one before it joins the list.
    if (!a->getName()[0])
        giveActorUniqueName(actor);
    // Adding at the end keeps the actors in file order.
    a->addToEndOfList(&actorListHead, &actorListTail);
    actorListsDirty = true;
    // The index must be dropped after each addition, or findActorByName could miss the new actor
    // when its block or its group comes up.
    invalidateNameIndex();
    return true;
}

bool CGameBase::readSection(CReader& reader, const char* key, String& error)
{
    // A name is read up to 64 characters, as every name of a level is, and
    // kept to its first 63, as the table holds them.
    char sectionName[kNameLength + 1];
    if (!reader.read_cstring(key, sectionName, kNameLength, error)) {
        setErrorText(error, "Failed to read section-list for section %s.", key);
        return false;
    }
    sectionName[kNameLength - 1] = 0;
    if (sectionCount >= kMaxLevelSections) {
        setErrorText(error, "Too many level sections (max is %d): can't load section %s", (int)kMaxLevelSections,
                 sectionName);
        return false;
    }
    // The section is recorded before its file is read, so its actors are stamped with the new
    // count and a section within it takes the next entry.
    strcpy(levelSections[sectionCount++], sectionName);
    debugPrintf("*** Recursive load here for %s,%s\n", key, sectionName);
    // The longest name kept, 63 characters, needs 68 bytes with ".sec" and the terminator, and the
    // buffer has 72.
    char fileName[kNameLength + 8];
    snprintf(fileName, sizeof fileName, "%s.sec", levelSections[sectionCount - 1]);
    CInStreamMemory text;
    if (!readWorldFile(fileName, text)) {
        setErrorText(error, "Can't open section\\%s", fileName);
        return false;
    }
    // The versions are saved before the section's own lists can change them, and come back when
    // this method returns.
    CSavedFileVersions actorVersions(gActorClassRegistry);
    CSavedFileVersions eventVersions(gCinematEventRegistry);
    // A depth above 0 tells readLevelBlockStart not to reset the class versions. It is lowered
    // again whether or not the read succeeded.
    levelReadDepth++;
    const bool ok = loadLevelFromStream(text, error);
    levelReadDepth--;
    return ok;
}

bool CGameBase::readActorGroup(CReader& reader, const char* groupName, String& error)
{
    debugPrintIndent(1);
    // The members are read in a separate method so that its several early returns all pass through
    // the one place that takes the indent back.
    bool ok = readActorGroupMembers(reader, groupName, error);
    debugPrintIndent(-1);
    return ok;
}

bool CGameBase::readActorGroupMembers(CReader& reader, const char* groupName, String& error)
{
    if ((int)strlen(groupName) > kMaxListedNameLength) {
        setErrorText(error, "Actor group name length is too long. %d characters allowed.", (int)kMaxListedNameLength);
        return false;
    }
    CActorGroup* group = new CActorGroup;
    // The group is handed to actorGroups before anything else can fail; on an error
    // destroyActorGroups then deletes it with the others.
    actorGroups.add(group);
    group->setName(groupName);
    CInStream* lines = reader.beginProperty(error);
    if (!lines) {
        setErrorText(error, "Failed to read actor group (%s). %s", groupName, (const char*)error);
        return false;
    }
    // Member names are at most 31 characters; the first that names no actor
    // ends the list.
    char member[CActorBase::kNameFieldSize];
    while (lines->getLine(member, sizeof member) >= 0) {
        CActor* actor = findActorByName(member);
        // Stopping early still leads to endProperty, which closes the property begun above.
        if (!actor)
            break;
        group->add(actor);
    }
    return reader.endProperty(error);
}

// ---- Unloading --------------------------------------------------------------------------

void CGameBase::destroyActorGroups()
{
    for (int i = 0; i < actorGroups.n(); i++)
        delete actorGroups[i];
    actorGroups.empty();
}

// Runs before each load and after a failed one. Its order matters: whatever refers to actors goes
// first, then the actors and cinemats, and the physics check and the release of the assets follow
// once their users are gone.
void CGameBase::unloadLevel()
{
    unloadAllMissions();
    debugPrintf("CGameBase: unloadLevel(%s)\n", levelName);
    // Tracked effects follow their actors' places: they end before the actors.
    gFx->resetEffectInstances();
    destroyActorGroups();
    // Each deletion has to take the actor off the list, or the loop would not end. The head is
    // read afresh every time, so it does not matter if deleting one actor removes others too.
    while (actorListHead)
        actorListHead->deleteThis();
    while (recyclerHead)
        recyclerHead->deleteThis();
    resetAI();
    // The set list holds plain pointers, so it is rebuilt after the deletions to keep none to an
    // actor that is gone.
    buildSetActorList();
    unloadLevelScript();
    while (cinematCount > 0) {
        // The count drops before the cinemat is freed, so the list no longer includes the one
        // being deleted.
        CCinemat* cinemat = cinemats[--cinematCount];
        cinemat->freeMemory();
        delete cinemat;
        cinemats[cinematCount] = nullptr;
    }
    actorListsDirty = true;
    invalidateNameIndex();
    fallOutHeight = -999.9f;
    levelName[0] = 0;
    levelDescription[0] = 0;
    sectionCount = 0;
    memset(levelSections, 0, sizeof levelSections);
    // The heroes were among the deleted actors, so pointers to them must not remain. With
    // gHeroCount at 0, buildActorProcessList returns early until a hero is set again.
    gHeroList[0] = gHeroList[1] = nullptr;
    gHeroCount = 0;
    resetPhysicsManager();
    gSweepObjects->reset();
    CChunkManager::reset();
    // The set's debris lives in the chunk world: it goes with the level's
    // actors, before the worlds are checked.
    if (gPortalSet)
        gPortalSet->resetChunks();
    gPhysics->makeSureWorldIsEmpty();
    resetStreamingCinematCache();
    releaseAssets();
    if (!gUseStagingArea)
        gSound->removeUnused();
    // The file caches are cleared last, after the actors and cinemats that may have drawn on them.
    CSkeletalSimFileCache::reset();
    CSubtitleCache::removeUnused(false);
}
