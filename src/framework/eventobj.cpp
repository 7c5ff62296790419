#include "framework/eventobj.h"

#include "core/text/reader_writer.h"

CEventBase::CEventBase(int frameSize) : frameSize(frameSize), kind(eEventUnbound), function(0) {}

CEventBase::CEventBase(const CEventBase& other)
    : frameSize(other.frameSize), functionText(other.functionText), kind(other.kind), function(other.function)
{
}

CEventBase& CEventBase::operator=(const CEventBase& other)
{
    frameSize = other.frameSize;
    functionText = other.functionText;
    kind = other.kind;
    function = other.function;
    return *this;
}

void CEventBase::setData(const char* text)
{
    functionText = text ? text : "";
    kind = eEventUnbound;
    function = 0;
}

void CEventBase::setFunctionAddress(unsigned int address)
{
    functionText = "";
    function = address;
    if (address == 0)
        kind = eEventNothing;
    else if (address < 0x10000)
        kind = eEventScript;
    else
        kind = eEventNative;
}

void CEventCondition::setFunctionAddress(unsigned int address)
{
    CEventBase::setFunctionAddress(address);
    if (address == 0)
        kind = eEventConstantFalse;
}

// ---- Events as property values: the function text --------------------------------

namespace {

int readEventText(CInStream& in, CEventBase* value, String& err)
{
    char text[kRWLineBufferSize];
    if (!CRWBase::readText_cstring(in, text, kRWLineBufferSize - 1, err))
        return 0;
    value->setData(text);
    return 1;
}

int writeEventText(COutStream& out, const CEventBase* value, String& err)
{
    return CRWBase::writeText_cstring(out, value ? value->getData() : nullptr, err);
}

} // namespace

int CRWBase::readText_CEventCommand(CInStream& in, CEventCommand* value, String& err)
{
    return readEventText(in, value, err);
}

int CRWBase::writeText_CEventCommand(COutStream& out, const CEventCommand* value, String& err)
{
    return writeEventText(out, value, err);
}

int CRWBase::readText_CEventCondition(CInStream& in, CEventCondition* value, String& err)
{
    return readEventText(in, value, err);
}

int CRWBase::writeText_CEventCondition(COutStream& out, const CEventCondition* value, String& err)
{
    return writeEventText(out, value, err);
}
