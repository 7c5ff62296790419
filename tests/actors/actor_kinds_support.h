// The actor kinds' classes registered once for the program, so that their
// properties are read and written by key.
#pragma once

#include "actors/barrier.h"
#include "actors/box_actor.h"
#include "actors/box_test.h"
#include "actors/conbelt.h"
#include "actors/emitter.h"
#include "actors/lite_bulb.h"
#include "actors/mirror.h"
#include "actors/paths/camera_path_actor.h"
#include "actors/platform.h"
#include "framework/dromel.h"
#include "framework/entity_class.h"
#include "support/actor_support.h"

inline void registerActorKinds()
{
    static bool done;
    if (done)
        return;
    done = true;
    registerActorTestClasses();
    CBoxActor::initClass(gActorClassRegistry);
    CBoxTest::initClass(gActorClassRegistry);
    CEmitter::initClass(gActorClassRegistry);
    CLiteBulb::initClass(gActorClassRegistry);
    CMirror::initClass(gActorClassRegistry);
    CMirrorGizmo::initClass(gActorClassRegistry);
}

// Whether the script machine runs and exports the native of that
// declaration (written as its binding writes it).
inline bool scriptNativeExported(const char* className, const char* declaration)
{
    char text[512];
    return DromelVirtualMachine::isInitialised() &&
           DromelVirtualMachine::normalizeNativeDeclaration(className, declaration, text, sizeof text, nullptr) &&
           DromelVirtualMachine::findExport(text) != nullptr;
}

inline bool& movingKindsStartedMachine()
{
    static bool started;
    return started;
}

// The paths, platforms, belts and barriers with their script classes, on
// a running script machine (started when none runs); again whenever the
// machine running has not got them (another test ended the one before).
inline void registerMovingKinds()
{
    if (!DromelVirtualMachine::isInitialised()) {
        DromelVirtualMachine::init();
        movingKindsStartedMachine() = true;
    }
    if (scriptNativeExported("CPlatform", "float getParameter()"))
        return;
    registerActorTestClasses();
    CSplinePath::initClass(gActorClassRegistry);
    CCameraPathActor::initClass(gActorClassRegistry);
    CPlatform::initClass(gActorClassRegistry);
    CConbelt::initClass(gActorClassRegistry);
    CBarrier::initClass(gActorClassRegistry);
}

// Ends the script machine registerMovingKinds started, so that the
// program's other tests find the machine as they left it.
inline void releaseMovingKinds()
{
    if (movingKindsStartedMachine())
        DromelVirtualMachine::kill();
    movingKindsStartedMachine() = false;
}

// Exports a test's own native for the script machine running, once, and
// writes the declaration as events name it into text.
inline void exportTestNative(const char* declaration, ScriptNativeFunction native, char* text, int size)
{
    if (!scriptNativeExported(nullptr, declaration))
        DromelVirtualMachine::exportNativeFunction(nullptr, declaration, native);
    DromelVirtualMachine::normalizeNativeDeclaration(nullptr, declaration, text, size, nullptr);
}
