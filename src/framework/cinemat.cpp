/*
 * Holds a cinematic's name and owns the registry of cinematic event classes; reading a cinematic
 * steps over its tags without storing them.
 */
#include "framework/cinemat.h"

#include <string.h>

#include "core/text/reader_writer.h"
#include "framework/entity_class.h"

static CEntityClassTypeRegistry theCinematEventRegistry(64);
CEntityClassTypeRegistry* gCinematEventRegistry = &theCinematEventRegistry;

CCinemat::CCinemat()
{
    name[0] = 0;
}

CCinemat::~CCinemat()
{
    freeMemory();
}

void CCinemat::setName(const char* text)
{
    strncpy(name, text ? text : "", sizeof name - 1);
    name[sizeof name - 1] = 0;
}

bool CCinemat::readText(CReader& reader, String& error)
{
    DynamicString tag;
    for (;;) {
        const int next = reader.peek(tag, error);
        // The end tag is only peeked at, so it is still there for the caller to read. Negative
        // values are read errors.
        if (next == eRWTagBlockEnd || next == eRWTagNone)
            return true;
        if (next < 0 || !reader.skip(error))
            return false;
    }
}

void CCinemat::freeMemory()
{
}
