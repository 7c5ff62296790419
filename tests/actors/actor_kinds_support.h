// The actor kinds' classes registered once for the program, so that their
// properties are read and written by key.
#pragma once

#include "actors/box_actor.h"
#include "actors/box_test.h"
#include "actors/emitter.h"
#include "actors/lite_bulb.h"
#include "actors/mirror.h"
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
