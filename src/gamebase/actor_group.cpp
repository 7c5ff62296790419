/*
 * Keeps an ordered list of distinct actors as 32-bit addresses in a fixed array, of which only the
 * first count entries mean anything. The group does not own its actors: removing a member or
 * destroying the group leaves the actor itself alone. Scripts reach the same methods through small
 * natives that first resolve the group and check what they were passed, then write the result
 * back; initClass() registers them. A bad index is fatal in the C++ get() but only logged when it
 * comes from a script.
 */
#include "gamebase/actor_group.h"

#include <stdint.h>
#include <string.h>

#include "actorbase/actor_base.h"
#include "actorbase/actor_base_globals.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/script_binding.h"
#include "core/script_checks.h"
#include "core/text/strutil.h"
#include "gamebase/gamebase.h"

namespace {

CActor* actorAt(u32 address)
{
    return (CActor*)(uintptr_t)address;
}

// The address a group keeps; an actor beyond what 32 bits hold could never
// be reached again, and is fatal.
u32 addressOf(const CActor* actor)
{
    const uintptr_t address = (uintptr_t)actor;
    if (address > 0xFFFFFFFFu)
        GTFO("CActorGroup - actor %s lies beyond the memory a group can hold", actor->getName());
    return (u32)address;
}

} // namespace

// The actors array is left unset, since no entry at or past count is read.
CActorGroup::CActorGroup() : reserved0(0), reserved1(0), count(0)
{
    name[0] = 0;
}

CActorGroup::~CActorGroup()
{
    count = 0;
    name[0] = 0;
}

void CActorGroup::setName(const char* text)
{
    // strncpy writes no terminator when the text fills its limit, so the last byte is set by hand;
    // a longer name is cut.
    strncpy(name, text ? text : "", sizeof name - 1);
    name[sizeof name - 1] = 0;
}

CActor* CActorGroup::get(int index) const
{
    if (index < 0 || index >= count)
        GTFO("CActorGroup::get - invalid index %d used on actor group '%s', which contains %d actors", index, name,
             count);
    return actorAt(actors[index]);
}

int CActorGroup::find(const CActor* actor) const
{
    // Only addresses are compared and no member is dereferenced, so an actor that has since been
    // removed can still be found.
    for (int i = 0; i < count; i++)
        if (actorAt(actors[i]) == actor)
            return i;
    return -1;
}

int CActorGroup::add(CActor* actor)
{
    if (!actor)
        return -1;
    // A member already present keeps its place and its index is returned. This comes before the
    // check for a full group, so adding an existing member again to a full one is not fatal.
    const int existing = find(actor);
    if (existing >= 0)
        return existing;
    if (count >= kMaxActors)
        GTFO("CActorGroup::add - actor group '%s' is full (%d actors) - can't add actor %s", name, count,
             actor->getName());
    actors[count] = addressOf(actor);
    // The index returned is the old count: with 3 members the new one goes to entry 3, 3 is
    // returned and count becomes 4.
    return count++;
}

bool CActorGroup::removeByIndex(int index)
{
    if (index < 0 || index >= count)
        return false;
    // The later entries move down one place, keeping their order. Removing index 1 of 4 moves 4 -
    // 1 - 1 = 2 entries; removing the last moves none.
    memmove(&actors[index], &actors[index + 1], sizeof(actors[0]) * (size_t)(count - index - 1));
    count--;
    return true;
}

bool CActorGroup::removeByPointer(const CActor* actor)
{
    // An actor not in the group gives find() = -1, which removeByIndex() refuses with false.
    return removeByIndex(find(actor));
}

// Sorts nearest first by exchanging entries. The squared distances are worked out once and give
// the same order as the real ones; each swap moves distance and address together so that they stay
// paired. Distances 9, 4, 1 become 4, 9, 1, then 1, 9, 4, then 1, 4, 9. Every member is
// dereferenced, so all must be live actors.
void CActorGroup::sortByDistanceToPoint(const CVector& point)
{
    float distances[kMaxActors];
    for (int i = 0; i < count; i++)
        distances[i] = (actorAt(actors[i])->getPos() - point).lengthSq();
    for (int i = 0; i < count - 1; i++) {
        for (int j = i + 1; j < count; j++) {
            if (distances[i] > distances[j]) {
                const float d = distances[i];
                distances[i] = distances[j];
                distances[j] = d;
                const u32 a = actors[i];
                actors[i] = actors[j];
                actors[j] = a;
            }
        }
    }
}

CActorGroup* findActorGroupByName(const char* groupName)
{
    if (!gGameBase || !groupName)
        return nullptr;
    // When several groups share a name, the first in the level's array is returned.
    for (int i = 0; i < gGameBase->actorGroups.n(); i++)
        if (__zevi_stricmp(gGameBase->actorGroups[i]->getName(), groupName) == 0)
            return gGameBase->actorGroups[i];
    return nullptr;
}

// ---- The script class ----------------------------------------------------------------------------
// Scripts construct groups in their own memory and reach the level's groups
// by name; each native first checks the group it is called on. A script's
// group may keep a member the level has since removed: a member is handed
// back as an address (which the actor natives check before they use it),
// and sorting dereferences only members that are still live actors.

struct SActorGroupScript {
    // The group a member native runs on; null, with the script error raised,
    // for a null group or an address outside the memory scripts reach.
    static CActorGroup* object(const CScriptArgs& args, int slot, const char* function)
    {
        return (CActorGroup*)(uintptr_t)scriptObjectAddress(args, slot, "CActorGroup", function,
                                                            scriptReachableRecord<CActorGroup>);
    }
    // The group for the constructor and destructor, which ignore a null one
    // but not one outside script memory.
    static CActorGroup* constructed(const CScriptArgs& args, const char* function)
    {
        // Null is tested here because object() would raise the script error for it.
        return args.getWord(0) ? object(args, 0, function) : nullptr;
    }
    static bool live(u32 address)
    {
        return CEntityHandleBase::isRegistered((const void*)(uintptr_t)address);
    }

    static void constructor(void* block)
    {
        // The block is the script's own memory, so the fields are set directly; a count of 0 is
        // what makes the group empty.
        CScriptArgs args(block);
        if (CActorGroup* g = constructed(args, "constructor")) {
            g->name[0] = 0;
            g->reserved0 = 0;
            g->count = 0;
        }
    }
    static void destructor(void* block)
    {
        CScriptArgs args(block);
        if (CActorGroup* g = constructed(args, "destructor")) {
            g->count = 0;
            g->name[0] = 0;
        }
    }
    // A native with a result has slot 0 for it, the group in slot 1 and its arguments from slot 2.
    // One without a result has the group in slot 0 and its arguments from slot 1.
    static void n(void* block)
    {
        CScriptArgs args(block);
        if (CActorGroup* g = object(args, 1, "n"))
            args.setInt(0, g->count);
    }
    static void get(void* block)
    {
        CScriptArgs args(block);
        CActorGroup* g = object(args, 1, "dromel_get");
        if (!g)
            return;
        const int index = args.getInt(2);
        if (index < 0 || index >= g->count) {
            debugPrintf("CActorGroup::get - invalid index %d used on actor group '%s', which contains %d actors\n",
                        index, g->name, g->count);
            // The script gets a null actor and carries on.
            args.setWord(0, 0);
            return;
        }
        args.setWord(0, g->actors[index]);
    }
    static void find(void* block)
    {
        CScriptArgs args(block);
        if (CActorGroup* g = object(args, 1, "find"))
            args.setInt(0, g->find(actorAt(args.getWord(2))));
    }
    static void add(void* block)
    {
        CScriptArgs args(block);
        CActorGroup* g = object(args, 1, "add");
        if (!g)
            return;
        // Only a live actor is kept: its name may be read, its position sorted.
        CActorBase* actor = nullptr;
        if (!scriptActorArgument(args, 2, "CActorGroup", "add", &actor))
            return;
        // A null actor passes the cast and the test below, and add() then answers -1; only a live
        // object of another class raises the error.
        CActor* member = dynamic_cast<CActor*>(actor);
        if (actor && !member) {
            scriptRaise("CActorGroup", "add", "called with an object that is no actor");
            return;
        }
        args.setInt(0, g->add(member));
    }
    static void removeByIndex(void* block)
    {
        CScriptArgs args(block);
        CActorGroup* g = object(args, 0, "dromel_removeByIndex");
        if (!g)
            return;
        const int index = args.getInt(1);
        if (!g->removeByIndex(index))
            debugPrintf("CActorGroup::removeByIndex - invalid index %d used on actor group '%s', which contains %d "
                        "actors\n",
                        index, g->name, g->count);
    }
    static void removeByPointer(void* block)
    {
        CScriptArgs args(block);
        // The actor is matched by address alone, so a script can also drop a member that is no
        // longer live.
        if (CActorGroup* g = object(args, 1, "removeByPointer"))
            args.setBool(0, g->removeByPointer(actorAt(args.getWord(2))));
    }
    static void removeAll(void* block)
    {
        CScriptArgs args(block);
        if (CActorGroup* g = object(args, 0, "removeAll"))
            g->removeAll();
    }
    static void sortByDistanceToPoint(void* block)
    {
        CScriptArgs args(block);
        CActorGroup* g = object(args, 0, "sortByDistanceToPoint");
        if (!g)
            return;
        // Members that are no longer live actors go last, in their order.
        u32 gone[CActorGroup::kMaxActors];
        int goneCount = 0, kept = 0;
        // Live members are packed to the front in place; kept never passes i, so no unread entry
        // is overwritten. From A, x, B, y with x and y gone, the front becomes A, B and gone holds
        // x, y.
        for (int i = 0; i < g->count; i++) {
            if (live(g->actors[i]))
                g->actors[kept++] = g->actors[i];
            else
                gone[goneCount++] = g->actors[i];
        }
        const int all = g->count;
        // The count is lowered for the sort so that it dereferences only the live members. The
        // others are then copied back behind them and the full count restored: 2 during the sort
        // in the example, 4 after.
        g->count = kept;
        g->sortByDistanceToPoint(args.getVector(1));
        memcpy(&g->actors[kept], gone, sizeof gone[0] * (size_t)goneCount);
        g->count = all;
    }
};

void CActorGroup::initClass()
{
    static const struct {
        const char* declaration;
        ScriptNativeFunction proxy;
    } kNatives[] = {
        { "void constructor()", SActorGroupScript::constructor },
        { "void destructor()", SActorGroupScript::destructor },
        { "int n()", SActorGroupScript::n },
        { "@CActor get(int index)", SActorGroupScript::get },
        { "int find(@CActor actor)", SActorGroupScript::find },
        { "int add(@CActor actor)", SActorGroupScript::add },
        { "void removeByIndex(int index)", SActorGroupScript::removeByIndex },
        { "bool removeByPointer(@CActor actor)", SActorGroupScript::removeByPointer },
        { "void removeAll()", SActorGroupScript::removeAll },
        { "void sortByDistanceToPoint(vector point)", SActorGroupScript::sortByDistanceToPoint },
    };
    // The size is exported because scripts hold groups in their own memory, and the class comes
    // before the natives that are attached to it by name.
    scriptExportClass("CActorGroup", nullptr, sizeof(CActorGroup));
    for (const auto& n : kNatives)
        scriptExportNativeFunction("CActorGroup", n.declaration, n.proxy);
}
