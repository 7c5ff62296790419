// What the script machine's fuzz targets share: a temporary disc with a
// "world" folder, and the machine started with the natives the game binds.
#pragma once

#include <stdio.h>
#include <sys/stat.h>

#include <string>

#include "actorbase/actor_base.h"
#include "actorbase/actor_base_globals.h"
#include "console/host.h"
#include "core/text/tagged_text.h"
#include "core/timefact.h"
#include "framework/dromel.h"
#include "fuzz_support.h"

// The host path of "world\<name>.dromel"; the machine starts on the first call.
inline std::string startScriptMachineForFuzzing(const char* programName)
{
    const std::string& dir = fuzzDirectory();
    if (!DromelVirtualMachine::isInitialised()) {
        makeFuzzDiscFolder("world");
        DromelVirtualMachine::init();
        DromelGlobals::initClass();
        TimefactGlobals::initClass();
        TaggedTextGlobals::initClass();
        CActorBase::initClass_IMPL();
        ActorBaseGlobals::initClass();
    }
    return dir + "/world/" + programName + ".dromel";
}
