/*
 * Lets scripts build and fill joint descriptions. The proxies unpack a call's arguments from its
 * block, have the record's address checked before they touch it, and leave the real work to the
 * record's own methods. The two export functions describe the same C++ types to the script
 * machine, taking size, offsets and enumeration values from the compiler so that both sides agree.
 */
#include "actors/joint_data_script.h"

#include <stddef.h>
#include <stdint.h>

#include "actorbase/actor_base.h"
#include "actorbase/actor_base_globals.h"
#include "actors/joint_data.h"
#include "core/script_checks.h"

// ---- Script bindings -------------------------------------------------------------------

namespace {

// Gives null when the address check refuses the argument; the proxies then return without touching
// the record or the result slot.
SJointData* scriptJointData(const CScriptArgs& args, int slot, const char* function)
{
    return (SJointData*)(uintptr_t)scriptObjectAddress(args, slot, "SJointData", function,
                                                       scriptReachableRecord<SJointData>);
}

// "void constructor()"
void SJointData_constructor_proxy(void* block)
{
    CScriptArgs args(block);
    // A null record is left alone without an error.
    if (args.getWord(0) == 0)
        return;
    if (SJointData* data = scriptJointData(args, 0, "constructor"))
        data->setDefaults();
}

// "void destructor()"
void SJointData_destructor_proxy(void*) {}

// "bool setPosFromTag(@CActor actor, string tagName)": slot 0 the result.
void SJointData_setPosFromTag_proxy(void* block)
{
    CScriptArgs args(block);
    // The boolean result takes slot 0, so the object sits in slot 1 and the arguments follow in 2
    // and 3. The constructor returns nothing and finds its object in slot 0.
    SJointData* data = scriptJointData(args, 1, "setPosFromTag");
    if (!data)
        return;
    CActorBase* partner = nullptr;
    if (!scriptActorArgument(args, 2, "SJointData", "setPosFromTag", &partner))
        return;
    const char* tagName = scriptStringArgument(args, 3, "SJointData", "setPosFromTag");
    if (!tagName)
        return;
    CXForm tag;
    // A partner that is still null counts as a missing tag. The order of the tests matters: the
    // partner is dereferenced below only once hasTag has proved it non-null and the tag filled.
    const bool hasTag = partner && partner->getTagToBodyMatrix(tagName, &tag);
    if (!hasTag || !data->setPosFromTag(partner->getPos(), partner->getDirMat(), &tag)) {
        // The result is stored before the exception is raised, so the slot already holds false by
        // then.
        args.setBool(0, false);
        scriptNativeFunctionException("Can't get tag position from actor.  Missing tag?", kScriptNativeExceptionCode);
        return;
    }
    args.setBool(0, true);
}

} // namespace

void PhysicsJointGlobals::initJointDataClass()
{
    scriptExportClass("SJointData", nullptr, sizeof(SJointData));
    scriptExportNativeFunction("SJointData", "void constructor()", SJointData_constructor_proxy);
    scriptExportNativeFunction("SJointData", "void destructor()", SJointData_destructor_proxy);
    scriptExportNativeFunction("SJointData", "bool setPosFromTag(@CActor actor, string tagName)",
                               SJointData_setPosFromTag_proxy);
    scriptExportMemberVariable("SJointData", "EPhysicsJointType type", offsetof(SJointData, type));
    scriptExportMemberVariable("SJointData", "vector axis", offsetof(SJointData, axis));
    scriptExportMemberVariable("SJointData", "float loStop", offsetof(SJointData, loStop));
    scriptExportMemberVariable("SJointData", "float hiStop", offsetof(SJointData, hiStop));
    scriptExportMemberVariable("SJointData", "float stopERP", offsetof(SJointData, stopERP));
    scriptExportMemberVariable("SJointData", "float stopCFM", offsetof(SJointData, stopCFM));
    scriptExportMemberVariable("SJointData", "vector wPos", offsetof(SJointData, wPos));
    scriptExportMemberVariable("SJointData", "@CActor actor", offsetof(SJointData, actor));
}

void PhysicsJointGlobals::initClass()
{
    // ePhysicsJointMax is exported with the real kinds, so a script can store 7 as a type;
    // createJointFromData treats that value as fatal.
    static const struct {
        const char* name;
        int value;
    } kValues[] = {
        { "ePhysicsJointBasic", ePhysicsJointBasic },   { "ePhysicsJointUniversal", ePhysicsJointUniversal },
        { "ePhysicsJointBall", ePhysicsJointBall },     { "ePhysicsJointHinge", ePhysicsJointHinge },
        { "ePhysicsJointSlider", ePhysicsJointSlider }, { "ePhysicsJointFixed", ePhysicsJointFixed },
        { "ePhysicsJointHinge2", ePhysicsJointHinge2 }, { "ePhysicsJointMax", ePhysicsJointMax },
    };
    scriptExportEnum("EPhysicsJointType");
    for (const auto& v : kValues)
        scriptExportEnumValue("EPhysicsJointType", v.name, v.value);
}
