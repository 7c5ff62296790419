/*
 * Keeps a texture's name with the cache slot it was found in, and reads and writes it as text. The
 * reader checks the length itself and reports an error, because setName treats a name that is too
 * long as fatal.
 */
#include "render/resources/texture_struct.h"

#include <string.h>

#include "core/memory/gtfo.h"
#include "core/text/reader_writer.h"

textureStruct::textureStruct() : slotSerial(0), slot(0)
{
    name[0] = 0;
}

void textureStruct::setName(const char* newName)
{
    if (strlen(newName) > kMaxNameLength)
        GTFO("Texture name '%s' is too long", newName);
    strcpy(name, newName);
    // The old slot belonged to the old name, so it is forgotten.
    slot = 0;
}

int readText_textureStruct(CInStream& in, textureStruct* value, String& err)
{
    char text[kRWLineBufferSize];
    if (!CRWBase::readText_cstring(in, text, kRWLineBufferSize - 1, err))
        return 0;
    if (strlen(text) > textureStruct::kMaxNameLength) {
        err = "Filename is too long to be stored as a texture name";
        return 0;
    }
    value->setName(text);
    return 1;
}

int writeText_textureStruct(COutStream& out, const textureStruct* value, String& err)
{
    // A null value is passed on as a null string.
    return CRWBase::writeText_cstring(out, value ? value->name : nullptr, err);
}

bool write_textureStruct(CWriter& writer, const char* name, const textureStruct* value, String& err)
{
    COutStream* s = writer.beginProperty(name, err);
    return s && writeText_textureStruct(*s, value, err) && writer.endProperty(err);
}
