// Feeds outside bytes to an entity's property reader, as the level loader
// hands an actor's block to it: the bytes are one entity block of block and
// property text, read into an instance of a class taken from the class
// registry (the game's own registrations, and a class with a property of
// every type). Whatever is read is written back out. The first line is also
// asked of the registry as a class name, and a block tag naming a class picks
// the class that reads it.

#include <string.h>

#include <memory>

#include "core/io/woxstream_memory.h"
#include "core/text/reader_writer.h"
#include "fuzz_game.h"
#include "fuzz_support.h"

namespace {

// The classes a level could create: the registry's classes that have a
// create function.
int creatableClasses(CEntityClassType** out, int capacity)
{
    int n = 0;
    for (int i = 0; i < gActorClassRegistry->getCount() && n < capacity; i++)
        if (gActorClassRegistry->getClassType(i)->getCreateFunction())
            out[n++] = gActorClassRegistry->getClassType(i);
    return n;
}

void setUpOnce()
{
    static bool done;
    if (done)
        return;
    done = true;
    registerFuzzGameClasses();
    // A level's actor that "target" may name.
    static CFuzzGame game;
    static CEveryProperty door;
    door.setName("Door");
    game.addActorToList(&door);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    setUpOnce();

    // The first line as a class name, as a level names its actors' classes.
    char name[64];
    size_t n = 0;
    while (n < size && n < sizeof name - 1 && data[n] != '\n')
        n++;
    memcpy(name, data, n);
    name[n] = 0;
    DynamicString error;
    delete gActorClassRegistry->createByClassName(name, error);

    CEntityClassType* classes[170];
    const int count = creatableClasses(classes, 170);
    if (count == 0)
        return 0;
    // A block whose tag names a class is read by that class (so a seed can
    // reach the class it is written for); any other by one the size picks.
    CEntityClassType* type = classes[size % count];
    if (n > 2 && name[0] == '<' && name[n - 1] == '>') {
        name[n - 1] = 0;
        CEntityClassType* named = gActorClassRegistry->findByClassName(name + 1);
        if (named && named->getCreateFunction())
            type = named;
    }
    std::unique_ptr<CEntity> entity(static_cast<CEntity*>(type->getCreateFunction()()));
    CInStreamMemory in(data, (int)size);
    CReader reader(in);
    if (!reader.beginBlock(nullptr, error) || !entity->readText(reader, error))
        return 0;
    reader.endBlock(error);

    COutStreamMemory out;
    CWriter writer(out);
    if (writer.beginBlock("actor", error) && entity->writeText(writer, error))
        writer.endBlock(error);
    else
        while (writer.endProperty(error) || writer.endBlock(error)) {
        }
    return 0;
}
