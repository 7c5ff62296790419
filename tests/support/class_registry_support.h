// The game's classes in a registry of their own for a test's lifetime: the
// class registry keeps the first class of a name, and other tests of the
// same program register stand-ins under the game's class names.
#pragma once

#include "framework/entity_class.h"

class CScopedGameClassRegistry {
public:
    CScopedGameClassRegistry() : registry(gActorClassRegistry->getCapacity()), saved(gActorClassRegistry)
    {
        gActorClassRegistry = &registry;
    }
    ~CScopedGameClassRegistry() { gActorClassRegistry = saved; }

private:
    CEntityClassTypeRegistry registry;
    CEntityClassTypeRegistry* saved;
};
