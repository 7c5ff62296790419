// Turning a level that has been read into one that can run: its packages,
// its set, the "global" and the level's own script programs with the
// level's objects exported to the latter, the set-up of every actor and
// cinematic, and the caching of the assets; and the starting and ending of
// cinematics by name.

#include <stdio.h>
#include <string.h>

#include "actorbase/actor_base.h"
#include "core/io/dosio.h"
#include "core/io/file_path_manip.h"
#include "core/io/package.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/memory/profile.h"
#include "core/text/newmsg.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "framework/dromel.h"
#include "framework/eventobj.h"
#include "gamebase/actor_group.h"
#include "gamebase/cinemat.h"
#include "gamebase/gamebase.h"
#include "platform/system.h"
#include "render/render_hooks.h"
#include "world/chunk_list.h"
#include "world/portal_set.h"
#include "world/portbrek.h"

// A const at namespace scope is private to its file by default; the extern gives this name
// external linkage so that other files can declare and use it.
extern const char kGlobalProgramName[] = "global";

namespace {

ProfileTag gTagGetReady("CGameBase_getReady");
ProfileTag gTagLoadScript("CGameBase_loadScript");
ProfileTag gTagExportGlobalsForScript("CGameBase_exportGlobalsForScript");


// The difference is taken in clock units before the conversion to float, so a large clock reading
// costs no precision.
float secondsSince(u32 start)
{
    return (float)(getTime() - start) / kClockUnitsPerSecond;
}

// Every way out of getReady ends the indent and the profile tag.
struct SGetReadyScope {
    SGetReadyScope()
    {
        PROFILE_ENTER(gTagGetReady);
        debugPrint("Getting ready for level...\n");
        debugPrintIndent(1);
    }
    // Undoes the constructor's steps in reverse order, so the last indented output still falls
    // inside the profile tag.
    ~SGetReadyScope()
    {
        debugPrintIndent(-1);
        PROFILE_EXIT(gTagGetReady);
    }
};

} // namespace

// Runs the stages in the order of their needs: packages before the set, the set before the scripts
// that name its rooms, the scripts before the actors. A failure up to the scene or in the actors
// returns at once; a script or cache failure is only remembered, so that later stages can add
// their own errors to the list.
bool CGameBase::getReady(CStrList& errors, CStrList& warnings)
{
    SGetReadyScope scope;
    setupAI();
    // Scripts can change the letterbox and the allow flags, so they are put back to fixed values
    // before this level's scripts and actors run.
    letterboxMode = 0;
    letterboxAmount = 0.0f;
    allowHeroDamage = allowEnemyAttack = allowHeroControls = true;
    movieCapture = false;

    DynamicString error;
    int streamingHeapSize = 0;
    // Besides reporting failure, this call fills in the streaming heap size and the shadow map
    // wish, so it has to come before the heap is made.
    if (!gPortalSet->loadInitializationData(setName, &streamingHeapSize, &wantsOutdoorShadowMaps, error)) {
        errors.addf("Can't load %s initialization data: %s", setName, (const char*)error);
        return false;
    }
    createSpecialTextures();
    // A size of zero means the set asks for no streaming heap; the loading flag is then not raised
    // here.
    if (streamingHeapSize != 0) {
        if (!gPortalSet->initStreamingHeap(streamingHeapSize, error)) {
            errors.add(error);
            return false;
        }
        gPortalSet->loading = true;
    }
    if (!loadLevelPackages(error)) {
        errors.add(error);
        gPortalSet->loading = false;
        return false;
    }
    if (gtfoCalled || gQuitFlag)
        return false;
    if (!loadSet(error, warnings)) {
        errors.add(error);
        gPortalSet->loading = false;
        return false;
    }
    // Loading ends before initScene, which therefore runs with the flag down.
    gPortalSet->loading = false;
    if (!gPortalSet->initScene(error)) {
        errors.add(error);
        return false;
    }

    // From here a failed script no longer ends the method: actors and cinematics are still set up,
    // but the result stays false.
    bool ready = true;
    if (!loadLevelScript(error)) {
        errors.addf("Can't load level script.  %s", (const char*)error);
        ready = false;
    }
    gFx->resetEffectInstances();
    // Switched off after the scripts are loaded and before actors and cinematics are set up, so
    // their set-up runs without late binding.
    CEventBase::allowLateBinding = false;

    const u32 start = getTime();
    if (!setupActors(errors, warnings))
        return false;
    debugPrintf("Time to setup actors:  %.2fs\n", secondsSince(start));
    setupCinemats(errors, warnings);
    // The portal set's events are set up only when a loaded program exports a main function with
    // exactly this declaration.
    if (DromelVirtualMachine::findExport("void main()"))
        gPortalSet->setupEvents(warnings);
    CChunkManager::reset();
    if (!cache(errors, warnings))
        ready = false;
    return ready;
}

// When the wanted set is already in memory, compared without regard to case, it is only reset to
// its starting state. Two levels that share a set therefore load it once if they follow each
// other, and neither error nor warnings is touched on that path.
bool CGameBase::loadSet(String& error, CStrList& warnings)
{
    if (gPortalSet->isLoaded() && __zevi_stricmp(gPortalSet->getSetName(), setName) == 0) {
        gPortalSet->resetState();
        return true;
    }
    return gPortalSet->load(setName, error, warnings);
}

// Loads up to four packages in a fixed order: common, localized common, localized level, level.
// With the staging area in use none is loaded and the method succeeds.
bool CGameBase::loadLevelPackages(String& error)
{
    if (gUseStagingArea)
        return true;
    const char* language = getLanguageCode(getCurrentLanguage());
    char name[256];
    for (int step = 0; step < 4; step++) {
        switch (step) {
        case 0: getPackageName("common", name); break;
        case 1: getLocalizedPackageName("common", name, language); break;
        case 2: getLocalizedPackageName(levelName, name, language); break;
        default: getPackageName(levelName, name); break;
        }
        char why[kPackageErrorSize];
        // Only a damaged package counts as an error; with any other result the loop goes on to the
        // next package.
        if (loadPackage(name, why) == ePackageDamaged) {
            error.printf("Error loading %s: %s", name, why);
            return false;
        }
        // A quit request leaves the loop as a success with no error text. The caller must test the
        // same two flags after the call, as getReady does.
        if (gtfoCalled || gQuitFlag)
            return true;
    }
    return true;
}

// The global program comes first because createProgram names it as the parent of the level's
// program. If it fails, the level's script is not tried.
bool CGameBase::loadLevelScript(String& error)
{
    DynamicString why;
    if (!loadScript(kGlobalProgramName, why)) {
        error.printf("Can't load global script.  %s", (const char*)why);
        return false;
    }
    if (!loadScript(levelName, why)) {
        error.printf("Can't load script '%s'.  %s", levelName, (const char*)why);
        return false;
    }
    return true;
}

// Creates the program, exports the level's objects to it and only then loads it, so the names a
// script uses are declared before it is compiled.
bool CGameBase::loadScript(const char* name, String& error)
{
    // A negative index means no such program. One that is already loaded is kept as it is, so a
    // global program left by an earlier level is reused, not compiled again.
    if (DromelVirtualMachine::findProgramByName(name) >= 0)
        return true;
    const u32 start = getTime();
    DromelProgram* program = createProgram(name, error);
    if (!program)
        return false;
    PROFILE_ENTER(gTagLoadScript);
    if (!exportGlobalsForScript(program, error, false)) {
        PROFILE_STOP();
        PROFILE_RESET();
        return false;
    }
    if (!program->load(error)) {
        PROFILE_EXIT(gTagLoadScript);
        return false;
    }
    const float seconds = secondsSince(start);
    if (seconds > 0.0f)
        debugPrintf("Time to compile script '%s': %.2fs\n", name, seconds);
    PROFILE_EXIT(gTagLoadScript);
    return true;
}

// Unloads any program of the same name first, so that the new one does not meet an old namesake.
// Only the level's own script gets the global program as parent: with levelName "Swamp", the name
// "swamp" matches too, since case is ignored.
DromelProgram* CGameBase::createProgram(const char* name, String& error)
{
    DromelVirtualMachine::unloadProgramByName(name);
    const char* parent = __zevi_stricmp(name, levelName) == 0 ? kGlobalProgramName : "";
    return DromelVirtualMachine::createProgram(name, parent, error);
}

// Exports one object of the level to its program as "<type> <name>".
static bool exportLevelObject(const char* type, const char* name, void* object, DromelProgram* program,
                              String& error)
{
    char declaration[160];
    char why[256];
    // A room called hall gives "CRoom hall", the form in which a script would declare the
    // variable.
    snprintf(declaration, sizeof declaration, "%s %s", type, name);
    if (DromelVirtualMachine::exportGlobalVariable(declaration, object, program, why))
        return true;
    error = why;
    return false;
}

// Every program gets its dialog database, but only the one named after the level gets the level's
// objects. The ok flag is tested in each loop condition, so the first failed export stops the rest
// and error keeps its reason.
bool CGameBase::exportGlobalsForScript(DromelProgram* program, String& error, bool)
{
    PROFILE_ENTER(gTagExportGlobalsForScript);
    bool ok = program->loadDialogDatabase(error);
    if (ok && __zevi_stricmp(program->getName(), levelName) == 0) {
        for (CActorBase* a = getFirstActor(); ok && a; a = a->getNextInList())
            ok = exportLevelObject(a->getClassName(), a->getName(), a, program, error);
        // Rooms, lights and breakers are read from the portal set below, so it must hold this
        // level's set; exporting another set's objects would bind script names to the wrong
        // things.
        if (ok && __zevi_stricmp(gPortalSet->getSetName(), setName) != 0)
            GTFO("CGame::exportGlobalsForScript - set isn't loaded");
        for (int i = 0; ok && i < gPortalSet->getRoomCount(); i++)
            ok = exportLevelObject("CRoom", gPortalSet->getRoom(i)->name, gPortalSet->getRoom(i), program, error);
        for (int i = 0; ok && i < gPortalSet->getPortalLightCount(); i++)
            ok = exportLevelObject("CPortalLight", gPortalSet->getPortalLight(i)->name, gPortalSet->getPortalLight(i),
                                   program, error);
        for (int i = 0; ok && i < gPortalSet->getBreakerCount(); i++)
            ok = exportLevelObject("CBreaker", gPortalSet->getBreaker(i)->name, gPortalSet->getBreaker(i), program,
                                   error);
        for (int i = 0; ok && i < actorGroups.n(); i++)
            ok = exportLevelObject("CActorGroup", actorGroups[i]->getName(), actorGroups[i], program, error);
    }
    PROFILE_EXIT(gTagExportGlobalsForScript);
    return ok;
}

// The check lets this be called when the script machine is not initialised; the global program is
// left loaded.
void CGameBase::unloadLevelScript()
{
    if (DromelVirtualMachine::isInitialised())
        DromelVirtualMachine::unloadProgramByName(levelName);
}

// Goes through the whole list even after a failure, so one run reports the errors of every actor
// and not just the first.
bool CGameBase::setupActors(CStrList& errors, CStrList& warnings)
{
    debugPrint("CGameBase::setupActors {\n");
    debugPrintIndent(1);
    updateLevelIndicator(messageLookup("Setting up actors"));
    bool ok = true;
    for (CActorBase* actor = getFirstActor(); actor; actor = actor->getNextInList()) {
        // Made anew for each actor, so no text from one actor is reported under the name of the
        // next.
        DynamicString error;
        CStrList actorWarnings;
        const bool setUp = actor->setupGracefully(error, actorWarnings);
        for (int i = 0; i < actorWarnings.n(); i++)
            warnings.addf("Actor '%s': %s", actor->getName(), actorWarnings[i]);
        if (!setUp) {
            errors.addf("Actor '%s': %s", actor->getName(), (const char*)error);
            ok = false;
            // The loop still reads this actor's next link afterwards, so the removal has to leave
            // the actor list intact.
            actor->removeFromBsp();
        }
    }
    debugPrintIndent(-1);
    debugPrint("} CGameBase::setupActors\n");
    return ok;
}

bool CGameBase::setupCinemats(CStrList& errors, CStrList& warnings)
{
    debugPrint("CGameBase::setupCinemats {\n");
    debugPrintIndent(1);
    bool ok = true;
    for (int i = 0; i < cinematCount; i++) {
        DynamicString error;
        CStrList cinematWarnings;
        if (!cinemats[i]->setup(error, cinematWarnings)) {
            errors.add(error);
            ok = false;
        }
        for (int w = 0; w < cinematWarnings.n(); w++)
            warnings.addf("Cinemat %s\t%s", cinemats[i]->getName(), cinematWarnings[w]);
    }
    debugPrintIndent(-1);
    debugPrint("} CGameBase::setupCinemats\n");
    return ok;
}

// Calls the script function activateWarpRoom if there is one. A failed binding is dropped
// silently, and a command that bound to something other than a script function is not called.
void CGameBase::activateWarpRoom()
{
    CEventCommand command("void activateWarpRoom()", 0);
    command.setData("activateWarpRoom");
    // Late binding is off only during setup, so that a missing function shows up now as a failed
    // binding; the old value is restored before the call.
    const bool late = CEventBase::allowLateBinding;
    CEventBase::allowLateBinding = false;
    DynamicString error;
    const bool bound = command.setup(error);
    CEventBase::allowLateBinding = late;
    if (bound && command.getKind() == eEventScript)
        command.call(nullptr, 0, nullptr);
}

// ---- Cinematics by name ----------------------------------------------------------------

CCinemat* CGameBase::findCinemat(const char* name) const
{
    for (int i = 0; i < cinematCount; i++)
        if (__zevi_stricmp(cinemats[i]->getName(), name) == 0)
            return cinemats[i];
    return nullptr;
}

bool CGameBase::playCinemat(const char* name, String& error)
{
    // Tested before the name is looked up, so a full list gives this message even for an unknown
    // name. It also keeps the append below within the array.
    if (activeCinematCount >= kMaxActiveCinemats) {
        error.printf("CGameBase::playCinemat() failed - Too Many active cinemats, max is %d. Can't start '%s'",
                   (int)kMaxActiveCinemats, name);
        return false;
    }
    CCinemat* cinemat = findCinemat(name);
    if (!cinemat) {
        error.printf("CGameBase::playCinemat() failed - cinemat \"%s\" not found", name);
        return false;
    }
    for (int i = 0; i < activeCinematCount; i++)
        if (activeCinemats[i] == cinemat) {
            error.printf("CGameBase::playCinemat() failed - cinemat \"%s\" already active", name);
            return false;
        }
    activeCinemats[activeCinematCount++] = cinemat;
    return cinemat->begin(error);
}

// The entry leaves the active list before end is called. Later entries move down one place to keep
// their order: with A, B and C active, stopping A leaves B, C and a null, and a count of 2.
bool CGameBase::stopCinemat(const char* name, String& error)
{
    CCinemat* cinemat = findCinemat(name);
    if (!cinemat) {
        error.printf("CGameBase::endCinemat() failed - cinemat \"%s\" not found", name);
        return false;
    }
    for (int i = 0; i < activeCinematCount; i++) {
        if (activeCinemats[i] != cinemat)
            continue;
        for (int j = i + 1; j < activeCinematCount; j++)
            activeCinemats[j - 1] = activeCinemats[j];
        activeCinemats[--activeCinematCount] = nullptr;
        return cinemat->end(error);
    }
    error.printf("CGameBase::endCinemat() failed - cinemat \"%s\" not active", name);
    return false;
}
