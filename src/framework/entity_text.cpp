// An entity's properties as block and property text: one line per property,
// read and written by the typed property list of its class.

#include "core/math/vector.h"
#include "core/memory/debug_print.h"
#include "core/text/reader_writer.h"
#include "core/text/text_depot.h"
#include "framework/entity.h"
#include "framework/eventobj.h"
#include "framework/framework_hooks.h"

namespace {

// Shared by readValue and writeValue for a type that has no case in their switches.
const char kUnhandledType[] = "Some one forgot to handle one of the new types. Please report!";

// Picks the reader by the property's declared type. The casts are unchecked, so at must point to
// an object of exactly that type, as getAs_void supplies for the entity's own property.
bool readValue(const CEntityProperty& p, void* at, CInStream& in, String& error)
{
    switch (p.dataType) {
    case CEntityProperty::eInt:
        return CRWBase::readText_int(in, (int*)at, error);
    case CEntityProperty::eUnsigned:
        return CRWBase::readText_unsigned(in, (unsigned*)at, error);
    case CEntityProperty::eFloat:
        return CRWBase::readText_float(in, (float*)at, error);
    case CEntityProperty::eBool:
        return CRWBase::readText_bool(in, (bool*)at, error);
    case CEntityProperty::eCString:
        // The size is the buffer's capacity, its terminating zero included.
        if (p.size < 1) {
            error = "Input value is too long. 0 characters allowed";
            return false;
        }
        // One byte is held back for the terminating zero: a 32-byte buffer admits 31 characters.
        // The test above keeps this limit from falling below zero.
        return CRWBase::readText_cstring(in, (char*)at, p.size - 1, error);
    case CEntityProperty::eHActor:
        // Handles, models, textures and key-framed colours are read through the gPropertyTypeText
        // hook object, which must be installed before a property of such a type is read or
        // written.
        return gPropertyTypeText->readActor(in, (CEntityHandleBase*)at, error);
    case CEntityProperty::eString:
        return CRWBase::readText_String(in, (String*)at, error);
    case CEntityProperty::eCVector:
        return CRWBase::readText_CVector(in, (CVector*)at, error);
    case CEntityProperty::eCEulerAngles:
        return CRWBase::readText_CEulerAngles(in, (CEulerAngles*)at, true, error);
    case CEntityProperty::eCEventCommand:
        return readText_CEventCommand(in, (CEventCommand*)at, error);
    case CEntityProperty::eCEventCondition:
        return readText_CEventCondition(in, (CEventCondition*)at, error);
    case CEntityProperty::eCModelInstance:
        return gPropertyTypeText->readModelInstance(in, at, error);
    case CEntityProperty::eCDeformableModelInstance:
        return gPropertyTypeText->readDFMInstance(in, at, error);
    case CEntityProperty::eTextureStruct:
        return gPropertyTypeText->readTexture(in, at, error);
    case CEntityProperty::eCKeyFramedARGB:
        return gPropertyTypeText->readKeyFramedARGB(in, at, error);
    case CEntityProperty::eCTextDepotTag:
        return CRWBase::readText_CTextDepotTag(in, (CTextDepotTag*)at, error);
    // Remote calls and self-serialising values end here too, so a text line that names one fails
    // the read, although writeText would merely have left it out.
    default:
        error = kUnhandledType;
        return false;
    }
}

// The counterpart of readValue. A new property type needs a case in both switches, or text written
// by one could not be read back by the other.
bool writeValue(const CEntityProperty& p, const void* at, COutStream& out, String& error)
{
    switch (p.dataType) {
    case CEntityProperty::eInt:
        return CRWBase::writeText_int(out, (const int*)at, error);
    case CEntityProperty::eUnsigned:
        return CRWBase::writeText_unsigned(out, (const unsigned*)at, error);
    case CEntityProperty::eFloat:
        return CRWBase::writeText_float(out, (const float*)at, error);
    case CEntityProperty::eBool:
        return CRWBase::writeText_bool(out, (const bool*)at, error);
    case CEntityProperty::eCString:
        // No size is passed, so the buffer must hold its terminating zero; readValue reserves the
        // byte for it.
        return CRWBase::writeText_cstring(out, (const char*)at, error);
    case CEntityProperty::eHActor:
        return gPropertyTypeText->writeActor(out, (const CEntityHandleBase*)at, error);
    case CEntityProperty::eString:
        return CRWBase::writeText_String(out, (const String*)at, error);
    case CEntityProperty::eCVector:
        return CRWBase::writeText_CVector(out, (const CVector*)at, error);
    case CEntityProperty::eCEulerAngles:
        return CRWBase::writeText_CEulerAngles(out, (const CEulerAngles*)at, error);
    case CEntityProperty::eCEventCommand:
        return writeText_CEventCommand(out, (const CEventCommand*)at, error);
    case CEntityProperty::eCEventCondition:
        return writeText_CEventCondition(out, (const CEventCondition*)at, error);
    case CEntityProperty::eCModelInstance:
        return gPropertyTypeText->writeModelInstance(out, at, error);
    case CEntityProperty::eCDeformableModelInstance:
        return gPropertyTypeText->writeDFMInstance(out, at, error);
    case CEntityProperty::eTextureStruct:
        return gPropertyTypeText->writeTexture(out, at, error);
    case CEntityProperty::eCKeyFramedARGB:
        return gPropertyTypeText->writeKeyFramedARGB(out, at, error);
    case CEntityProperty::eCTextDepotTag:
        return CRWBase::writeText_CTextDepotTag(out, (const CTextDepotTag*)at, error);
    default:
        error = kUnhandledType;
        return false;
    }
}

// Types that have no line in the text: remote calls, self-serialising
// values and the markers.
bool isLeftOutOfText(const CEntityProperty& p)
{
    // The range test relies on the marker types having consecutive enum values from eMarker to
    // eStatic. eNotWritten affects writing only: readPropertyText does not look at it, so a line
    // for such a property is still read.
    return p.dataType == CEntityProperty::eRPC || p.dataType == CEntityProperty::eSelfSerialising ||
           (p.dataType >= CEntityProperty::eMarker && p.dataType <= CEntityProperty::eStatic) ||
           p.hasFlag(CEntityProperty::eNotWritten);
}

} // namespace

// Loops over the items of one entity's block, sending nested blocks to readBlockText and
// properties to readPropertyText, until the block ends or something fails. Properties read before
// a failure keep their new values.
bool CEntity::readText(CReader& reader, String& error)
{
    DynamicString tag;
    bool ok = true;
    while (ok) {
        // peek only looks at the next item, so each branch that goes on must consume it, or the
        // loop would meet the same item again.
        const int next = reader.peek(tag, error);
        if (next == eRWTagBlockStart) {
            ok = readBlockText(tag, reader, error);
        } else if (next == eRWTagProperty) {
            CInStream* value = reader.beginProperty(error);
            if (!value) {
                error.printf("Failed to read property with tag (%s).", (const char*)tag);
                ok = false;
            } else {
                // endProperty is reached only after a successful value; it also moves the reader
                // past a value that readPropertyText left unread.
                ok = readPropertyText(tag, *value, error) && reader.endProperty(error);
            }
        } else if (next == eRWTagBlockEnd || next == eRWTagNone) {
            // The end of the data counts as success just like a block end, so a caller that needs
            // the closing tag must look for it.
            break;   // the block's end is the caller's
        } else {
            error = "Unknown data in middle of actor definition";
            ok = false;
        }
    }
    return ok;
}

bool CEntity::readPropertyText(const char* name, CInStream& in, String& error)
{
    // An unknown name is accepted without a message, so a text that mentions a property this class
    // lacks still loads.
    const CEntityProperty* p = getClassType()->findProperty(name);
    if (!p)
        return true;   // not ours: the reader skips the value
    return readValue(*p, p->getAs_void(this), in, error);
}

// Lines come out in the order of the class's property list. The first failure stops the writing
// and leaves the lines already written in the writer.
bool CEntity::writeText(CWriter& writer, String& error)
{
    const CEntityClassType* type = getClassType();
    for (int i = 0; i < type->getPropertyCount(); i++) {
        const CEntityProperty& p = type->properties[i];
        if (isLeftOutOfText(p))
            continue;
        COutStream* out = writer.beginProperty(p.name, error);
        if (!out || !writePropertyText(p.name, *out, error) || !writer.endProperty(error))
            return false;
    }
    return true;
}

// Unlike reading, an unknown name is an error here. writeText passes only names from the class's
// own list, so this concerns direct callers.
bool CEntity::writePropertyText(const char* name, COutStream& out, String& error)
{
    const CEntityProperty* p = getClassType()->findProperty(name);
    if (!p) {
        // The precision cuts a long name to 64 characters, and a null name prints as empty.
        error.printf("%s has no property named (%.64s)", getClassName(), name ? name : "");
        return false;
    }
    return writeValue(*p, p->getAs_void(this), out, error);
}

// Handles a nested block by passing over it. The skip is needed even though nothing is kept:
// without it readText would peek at the same block start again.
bool CEntity::readBlockText(const char* name, CReader& reader, String& error)
{
    debugPrintf("Ignoring block named (%s)\n", name);
    return reader.skip(error);
}
